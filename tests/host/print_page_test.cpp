/*
 * Tests the print_page command against a fake printer installed around each test. The command's
 * JSON argument becomes a PrintRequest for the installed printer, and the printer's answer is
 * mapped back to the command's text. ok and error run a command and give its success or failure
 * text.
 */
#include "test_support.h"

namespace velmora::testing {
namespace {

// Records what it was asked to print and answers as set.
class FakePrinter : public PagePrinter {
public:
    // An empty optional is the default answer, and the command turns it into null, the answer for
    // a cancelled print.
    Result<std::optional<std::string>> answer = std::optional<std::string>();
    std::optional<PrintRequest> asked;
    Result<std::optional<std::string>> print(const PrintRequest &request) override {
        // The last request is kept, so a test can check what was asked and, with asked still
        // empty, that nothing was asked at all.
        asked = request;
        return answer;
    }
};

class PrintPageTest : public DataDirTest {
protected:
    void SetUp() override {
        DataDirTest::SetUp();
        printer_ = std::make_shared<FakePrinter>();
        // Installed here and removed in TearDown, so no printer outlives its test.
        install_page_printer(printer_);
    }
    void TearDown() override {
        install_page_printer(nullptr);
        DataDirTest::TearDown();
    }
    std::shared_ptr<FakePrinter> printer_;
};

constexpr const char *kPdfLetterLandscape =
    R"({"action":"pdf","paper":"Letter","orientation":"landscape","suggestedName":"DH1-rack-sheet-2026-12-13.pdf"})";

TEST_F(PrintPageTest, PassesThePaperAndAnswersThePdfsPath) {
    printer_->answer = std::optional<std::string>("/tmp/sheets \"one\".pdf");
    // The PDF's path comes back as a JSON string, with its quotes escaped.
    EXPECT_EQ(ok("print_page", kPdfLetterLandscape), R"("/tmp/sheets \"one\".pdf")");
    ASSERT_TRUE(printer_->asked);
    EXPECT_EQ(printer_->asked->action, PrintRequest::Action::Pdf);
    EXPECT_EQ(printer_->asked->paper, "Letter");
    EXPECT_TRUE(printer_->asked->landscape);
    EXPECT_EQ(printer_->asked->suggested_name, "DH1-rack-sheet-2026-12-13.pdf");
}

TEST_F(PrintPageTest, PrintedAnswersTrueCancelledNullAndAFailureItsText) {
    const char *dialog = R"({"action":"print","paper":"A4","orientation":"portrait","suggestedName":""})";
    printer_->answer = std::optional<std::string>("printed");
    // For the dialog action the printer's text is not passed on: a non-empty answer becomes true.
    EXPECT_EQ(ok("print_page", dialog), "true");
    EXPECT_EQ(printer_->asked->action, PrintRequest::Action::Dialog);
    EXPECT_FALSE(printer_->asked->landscape);
    printer_->answer = std::optional<std::string>();
    EXPECT_EQ(ok("print_page", kPdfLetterLandscape), "null");
    printer_->answer = Failure{"Error writing to file"};
    EXPECT_EQ(error("print_page", kPdfLetterLandscape), "Error writing to file");
}

TEST_F(PrintPageTest, WithoutTheWindowPrintingIsRefused) {
    install_page_printer(nullptr);
    EXPECT_EQ(error("print_page", kPdfLetterLandscape), "Printing is not available without the application window");
}

TEST_F(PrintPageTest, AnArgumentOutsideItsChoicesPrintsNothing) {
    // The paper is compared with its case, so "a4" is refused before the printer is called.
    EXPECT_EQ(error("print_page", R"({"action":"pdf","paper":"a4","orientation":"portrait","suggestedName":"x"})"),
              "Command print_page: paper must be \"A4\" or \"Letter\"");
    EXPECT_FALSE(printer_->asked);
}

} // namespace
} // namespace velmora::testing
