// Matching against the real built-in dataset, and the wire format's answers.
#include <gtest/gtest.h>

#include <simdjson.h>

#include <string>
#include <vector>

#include "catalogue.h"
#include "wire.h"

namespace velmora::catalogue {
namespace {

std::vector<std::string> models(const Query &query)
{
    std::vector<std::string> found;
    for (const Entry *entry : Catalogue::builtin()->find(query)) found.push_back(entry->model);
    return found;
}

struct ShorthandCase {
    Query query;
    std::vector<std::string> first; // the closest matches, in order
    size_t at_least;                // how many matches in all, at least
};

// Queries as the pages send them: the typed form and the canonical and family forms of
// the candidate queries (hp / dl380 gen10 is sent as HPE / dl380 Gen10 and as HPE /
// ProLiant dl380 Gen10).
class Shorthand : public testing::TestWithParam<ShorthandCase> {};

TEST_P(Shorthand, FindsTheClosestTypesFirst)
{
    const ShorthandCase &c = GetParam();
    const std::vector<std::string> found = models(c.query);
    ASSERT_GE(found.size(), c.at_least) << c.query.manufacturer << " / " << c.query.model;
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(found[i], c.first[i]) << "position " << i;
}

INSTANTIATE_TEST_SUITE_P(
    RealDataset, Shorthand,
    testing::Values(
        ShorthandCase{{"HPE", "dl380 Gen10", "server"}, {"ProLiant DL380 Gen10", "ProLiant DL380 Gen10 Plus"}, 2},
        ShorthandCase{{"HPE", "ProLiant dl380 Gen10", "server"}, {"ProLiant DL380 Gen10"}, 1},
        ShorthandCase{{"HPE", "ProLiant DL380Gen10", "server"}, {"ProLiant DL380 Gen10"}, 1},
        ShorthandCase{{"hpe", "PROLIANT-DL380-GEN10", "server"}, {"ProLiant DL380 Gen10"}, 1},
        ShorthandCase{{"Dell", "PowerEdge r640", "server"}, {"PowerEdge R640"}, 1},
        ShorthandCase{{"Dell", "r640", "server"}, {"PowerEdge R640"}, 1},
        ShorthandCase{{"Cisco", "c9300-48p", "networkSwitch"}, {"Catalyst 9300-48P", "Catalyst 9300-48P-E"}, 2},
        ShorthandCase{{"Juniper", "qfx5120", "networkSwitch"}, {}, 8},
        ShorthandCase{{"APC", "ap7921", "pdu"}, {"AP7921", "AP7921B"}, 2},
        ShorthandCase{{"Fortinet", "fortigate 600e", "networkAppliance"}, {"FortiGate 600E"}, 1},
        ShorthandCase{{"Fortinet", "FG-600E", "networkAppliance"}, {"FortiGate 600E"}, 1},
        ShorthandCase{{"Palo Alto Networks", "PA-220", "networkAppliance"}, {"PA-220"}, 1}));

TEST(Matching, EveryQfx5120VariantIsAQfx5120)
{
    const std::vector<std::string> found = models({"Juniper", "QFX5120", "networkSwitch"});
    for (const std::string &model : found) EXPECT_EQ(model.rfind("QFX5120", 0), 0u) << model;
}

TEST(Matching, RefusesWhatDoesNotFit)
{
    const std::vector<Query> misses{
        {"HPE", "dl380 Gen10", "networkSwitch"},   // another category
        {"Dell", "dl380 Gen10", "server"},         // another maker
        {"hp", "dl380 Gen10", "server"},           // names are not aliased here: the pages send HPE too
        {"Dell", "r64", "server"},                 // shorter than R640 but not at a boundary
        {"Dell", "r6400", "server"},               // longer than any model
        {"Dell", "PowerEdge R64", "server"},       // R640 does not begin with R64 at a boundary
        {"HPE", "ProLiant DL999 Gen99", "server"}, // a model the data lacks
        {"HPE", "dl", "server"},                   // too short to stand for a family
    };
    for (const Query &query : misses) EXPECT_TRUE(models(query).empty()) << query.manufacturer << " / " << query.model;
}

TEST(Matching, KeysIgnoreCaseSpacesHyphensAndFullStops)
{
    EXPECT_EQ(key_of(" ProLiant  DL-380.Gen10 ").text, "proliantdl380gen10");
    const Key key = key_of("QFX5120-48Y");
    // "qfx|5120|48|y": boundaries after x, 0 (hyphen), 8 (letter follows) and the end.
    const std::vector<bool> expected{false, false, true, false, false, false, true, false, true, true};
    EXPECT_EQ(key.boundary, expected);
}

TEST(Dataset, RefusesBadDocumentsWithAMessage)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"[", "not JSON"},
        {R"({"entries": []})", "format"},
        {R"({"format": "velmora-catalogue"})", "entries"},
        {R"({"format": "velmora-catalogue", "entries": [1]})", "entry 1 is not an object"},
        {R"({"format": "velmora-catalogue", "entries": [{"manufacturer": "A", "category": "pdu"}]})", "\"model\""},
        {R"({"format": "velmora-catalogue", "entries": [{"manufacturer": "A", "model": "B", "category": "rack"}]})",
         "unknown category"},
    };
    for (const auto &[text, message] : cases) {
        try {
            Catalogue::parse(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::runtime_error &error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

TEST(Dataset, ATeamDatasetIsServedAsGiven)
{
    const auto catalogue = Catalogue::parse(R"({"format": "velmora-catalogue", "entries": [
        {"modelId": "x", "manufacturer": "Acme", "model": "Box 1", "category": "other", "specification": {"heightU": 3}}]})");
    const Response answer = specifications(*catalogue, decode_form("manufacturer=ACME&model=box-1&category=other"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body,
              R"({"matches":[{"modelId":"x","manufacturer":"Acme","model":"Box 1","category":"other","specification":{"heightU":3}}]})");
}

TEST(Wire, DecodesTheFormEncodingThePagesWrite)
{
    const auto parameters = decode_form("manufacturer=Dell+%26+EMC&model=R660+%2F+rack&category=server&model=second&x=%zz%4");
    EXPECT_EQ(parameters.find("manufacturer")->second, "Dell & EMC");
    EXPECT_EQ(parameters.lower_bound("model")->second, "R660 / rack");
    EXPECT_EQ(parameters.find("x")->second, "%zz%4");
}

TEST(Wire, RefusesIncompleteRequests)
{
    const auto catalogue = Catalogue::builtin();
    const std::vector<std::pair<std::string, std::string>> cases{
        {"model=R640&category=server", "manufacturer is missing"},
        {"manufacturer=Dell&category=server", "model is missing"},
        {"manufacturer=Dell&model=R640", "category is missing"},
        {"manufacturer=+&model=R640&category=server", "manufacturer is blank"},
        {"manufacturer=Dell&model=R640&category=rack", "not one of"},
    };
    for (const auto &[query, message] : cases) {
        const Response answer = specifications(*catalogue, decode_form(query));
        EXPECT_EQ(answer.status, 400) << query;
        EXPECT_NE(answer.body.find(message), std::string::npos) << answer.body;
    }
}

TEST(Wire, AnswersTheMatchesAsJson)
{
    const Response answer =
        specifications(*Catalogue::builtin(), decode_form("manufacturer=HPE&model=ProLiant+DL380+Gen10&category=server"));
    ASSERT_EQ(answer.status, 200);
    simdjson::dom::parser parser;
    simdjson::dom::element root = parser.parse(answer.body);
    simdjson::dom::element first = root["matches"].at(0);
    EXPECT_EQ(std::string_view(first["model"]), "ProLiant DL380 Gen10");
    EXPECT_EQ(std::string_view(first["manufacturer"]), "HPE");
    EXPECT_EQ(int64_t(first["specification"]["heightU"]), 2);
    EXPECT_EQ(std::string_view(first["source"]["url"]).rfind("https://", 0), 0u);
}

} // namespace
} // namespace velmora::catalogue
