// Matching against the real built-in dataset, and the wire format's answers.
#include <gtest/gtest.h>

#include <simdjson.h>

#include <string>
#include <vector>

#include "catalogue.h"
#include "wire.h"

namespace velmora::catalogue {
namespace {

// Runs the query against the built-in dataset and keeps only each match's model text, in the order
// find returns them, so the tests can compare rankings as plain strings.
std::vector<std::string> models(const Query &query)
{
    std::vector<std::string> found;
    for (const Entry *entry : Catalogue::builtin()->find(query)) found.push_back(entry->model);
    return found;
}

// One parametrised expectation. The leading matches must equal `first` position by position, and
// the whole list must hold at least `at_least` entries. An empty `first` checks only the count.
struct ShorthandCase {
    Query query;
    std::vector<std::string> first; // the closest matches, in order
    size_t at_least;                // how many matches in all, at least
};

// Queries as the pages send them: the typed form and the canonical and family forms of
// the candidate queries (hp / dl380 gen10 is sent as HPE / dl380 Gen10 and as HPE /
// ProLiant dl380 Gen10).
class Shorthand : public testing::TestWithParam<ShorthandCase> {};

// The size check is an ASSERT so that the indexed comparisons below never read past the end of
// found. This relies on at_least being no smaller than first.size(), which every row below keeps.
TEST_P(Shorthand, FindsTheClosestTypesFirst)
{
    const ShorthandCase &c = GetParam();
    const std::vector<std::string> found = models(c.query);
    ASSERT_GE(found.size(), c.at_least) << c.query.manufacturer << " / " << c.query.model;
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(found[i], c.first[i]) << "position " << i;
}

// The first two HPE rows are the canonical and family forms of one typed query; the bare dl380
// Gen10 form expects the Plus model right after the plain one. Rows with changed case, hyphens or
// joined words must still put the same entry first. The Juniper row pins no order, only that at
// least eight matches come back.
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

// rfind(text, 0) == 0 is a prefix test, so every match must begin with QFX5120. An empty result
// also passes, so this only checks that no other model slips into the list.
TEST(Matching, EveryQfx5120VariantIsAQfx5120)
{
    const std::vector<std::string> found = models({"Juniper", "QFX5120", "networkSwitch"});
    for (const std::string &model : found) EXPECT_EQ(model.rfind("QFX5120", 0), 0u) << model;
}

// Each query below must find nothing at all; the trailing comments give the reason each one
// misses.
TEST(Matching, RefusesWhatDoesNotFit)
{
    const std::vector<Query> misses{
        {"HPE", "dl380 Gen10", "networkSwitch"},   // another category
        {"Dell", "dl380 Gen10", "server"},         // another maker
        {"Dell", "r64", "server"},                 // shorter than R640 but not at a boundary
        {"Dell", "r6400", "server"},               // longer than any model
        {"Dell", "PowerEdge R64", "server"},       // R640 does not begin with R64 at a boundary
        {"HPE", "ProLiant DL999 Gen99", "server"}, // a model the data lacks
        {"HPE", "dl", "server"},                   // too short to stand for a family
        {"HPE", "ProLiant", "server"},             // a family word alone names no model
        {"Cisco", "Nexus 9300-48P", "networkSwitch"}, // a Catalyst: the family word typed is another
        {"Eaton", "5PX 3000 RTX", "other"},         // an added word bars a longer model (5PX3000IRT2U)
        {"Dell", "640", "server"},                 // the R of R640 is part of the model
        {"Acme Networks", "R640", "server"},       // a maker the dataset does not know
        {"Juniper", "Enclosure", "networkSwitch"}, // words only, matching none
    };
    for (const Query &query : misses) {
        const std::vector<std::string> found = models(query);
        // The streamed found.front() is evaluated only when the expectation fails, which is
        // exactly when found is non-empty, so it never reads an empty vector.
        EXPECT_TRUE(found.empty()) << query.manufacturer << " / " << query.model << " found " << found.front();
    }
}

// Joins the atoms of text into one string. A space goes before an atom that starts a new token, a
// bar before one that continues the same token, and nothing before the first. For DL380 G10 the
// atoms dl, 380, gen and 10, with only dl and gen starting tokens, give dl|380 gen|10.
std::string atom_texts(std::string_view text)
{
    std::string out;
    for (const Atom &atom : atoms_of(text)) out += (out.empty() ? "" : (atom.token_start ? " " : "|")) + atom.text;
    return out;
}

// Read together, the cases show what atoms_of does. Case and separators are dropped, and letters
// and digits split into atoms within one token. G, Gen, GEN and generation all become gen, and a
// trailing + and the word Plus both become plus. In 24G-2SFP the G stays a plain g atom.
TEST(Matching, AtomsIgnoreCaseAndSeparatorsAndSpellGenerationsOneWay)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {" ProLiant  DL-380.Gen10 ", "proliant dl 380 gen|10"},
        {"QFX5120-48Y", "qfx|5120 48|y"},
        {"DL380G10", "dl|380|gen|10"},
        {"DL380 G10", "dl|380 gen|10"},
        {"dl380 gen 10", "dl|380 gen 10"},
        {"DL380 generation 10", "dl|380 gen 10"},
        {"DL380 Generation-10", "dl|380 gen 10"},
        {"X440-G2-24t-10GE4", "x|440 gen|2 24|t 10|ge|4"},
        {"X440-Gen2-24t-10GE4", "x|440 gen|2 24|t 10|ge|4"},
        {"DL380 Gen10+", "dl|380 gen|10 plus"},
        {"DL380 Gen10 Plus", "dl|380 gen|10 plus"},
        {"SG350-28", "sg|350 28"},           // three digits: a model number, not a generation
        {"GS108PEv3", "gs|108|pev|3"},
        {"24G-2SFP", "24|g 2|sfp"},          // the 2 belongs to SFP
        {"uck-g2", "uck gen|2"},
        {"8\u2011Port", "8 port"},            // a non-breaking hyphen separates
    };
    // The input text is streamed on failure so the spelling that differs is named in the report.
    for (const auto &[text, expected] : cases) EXPECT_EQ(atom_texts(text), expected) << text;
}

// Every spelling must put the same entry first, not merely find it. The second loop repeats this
// for a model whose generation sits between hyphen-separated parts of the model number.
TEST(Matching, GenerationSpellingsFindTheSameModel)
{
    for (std::string_view model : {"DL380 Gen10", "DL380 G10", "DL380G10", "dl380 gen 10", "DL380 generation 10",
                                     "DL380 GEN-10", "ProLiant DL380 Gen10", "ProLiant DL380Gen10"}) {
        const std::vector<std::string> found = models({"HPE", std::string(model), "server"});
        // ASSERT stops this spelling before found.front() is read on an empty result.
        ASSERT_FALSE(found.empty()) << model;
        EXPECT_EQ(found.front(), "ProLiant DL380 Gen10") << model;
    }
    for (std::string_view model : {"X440-G2-24t-10GE4", "X440-Gen2-24t-10GE4", "X440 G2 24t 10GE4", "x440-gen 2-24t-10ge4"}) {
        const std::vector<std::string> found = models({"Extreme Networks", std::string(model), "networkSwitch"});
        ASSERT_FALSE(found.empty()) << model;
        EXPECT_EQ(found.front(), "X440-G2-24t-10GE4") << model;
    }
}

// One query and the model expected at the head of its results, shared by the two table tests
// below.
struct MakerCase {
    std::string manufacturer;
    std::string model;
    std::string category;
    std::string first;
};

// The maker typed differs from the one the entry is filed under. Company words such as Inc.,
// Networks or Systems are added, case differs, or a brand stands for its owner or an owner for its
// brand, as the row comments say. The expected model must still come first.
TEST(Matching, MakersAreFoundWithoutCompanyWordsAndThroughBrandsAndOwners)
{
    const std::vector<MakerCase> cases{
        {"Dell Inc.", "R640", "server", "PowerEdge R640"},
        {"Juniper Networks", "EX4300-48P", "networkSwitch", "EX4300-48P"},
        {"Arista Networks, Inc.", "DCS-7050TX-48", "networkSwitch", "DCS-7050TX-48"},
        {"F5 Networks", "BIG-IP i4800", "networkAppliance", "BIG-IP i4800"},
        {"Cisco Systems", "ASR1001-X", "networkAppliance", "ASR1001-X"},
        {"Cisco Meraki", "MS250-48", "networkSwitch", "Meraki MS250-48"},
        {"Schneider Electric", "AP7921B", "pdu", "AP7921B"},
        {"hp", "dl380 Gen10", "server", "ProLiant DL380 Gen10"},
        {"Hewlett Packard Enterprise", "DL360 Gen10", "server", "ProLiant DL360 Gen10"},
        {"Aruba", "2930F-24G-4SFP+", "networkSwitch", "Aruba 2930F-24G-4SFP+"},
        {"NVIDIA", "SN2010", "networkSwitch", "SN2010"},
        {"Ruckus", "ICX 6450-24P", "networkSwitch", "ICX 6450-24P"}, // filed under Brocade
        {"Brocade", "ICX 7150-48PF-2x10G", "networkSwitch", "ICX 7150-48PF-2x10G"}, // filed under Ruckus
        {"Tripp Lite", "PDUMH15NET", "pdu", "Tripp Lite PDUMH15NET"}, // filed under Eaton
        {"ServerTech", "C2XG24SN-YCLN5D6", "pdu", "C2XG24SN-YCLN5D6 (Link)"},
        {"Palo Alto", "PA-850", "networkAppliance", "PA-850"},
        {"Super Micro Computer, Inc.", "SYS-1019P-WTR", "server", "SYS-1019P-WTR"},
    };
    for (const MakerCase &c : cases) {
        const std::vector<std::string> found = models({c.manufacturer, c.model, c.category});
        ASSERT_FALSE(found.empty()) << c.manufacturer << " / " << c.model;
        EXPECT_EQ(found.front(), c.first) << c.manufacturer << " / " << c.model;
    }
}

// Each row's trailing comment names what the typed model leaves out, abbreviates or adds compared
// with the entry's model. The last rows also check that a close neighbour (the Plus, the R740xd2)
// does not outrank the exact model.
TEST(Matching, LeftOutWordsAbbreviationsAndExtraWordsStillFindTheModelFirst)
{
    const std::vector<MakerCase> cases{
        {"Arista", "7050SX3-48YC8", "networkSwitch", "DCS-7050SX3-48YC8-F"}, // series prefix DCS-
        {"Supermicro", "1019P-WTR", "server", "SYS-1019P-WTR"},              // SYS-
        {"Cisco", "C240 M4", "server", "UCS-C240-M4S"},                       // UCS-
        {"Cisco", "B200 M5", "server", "UCSB-B200-M5"},                       // UCSB-
        {"Palo Alto Networks", "5250", "networkAppliance", "PA-5250"},        // PA-
        {"Cisco", "4431", "networkAppliance", "ISR4431"},                     // ISR glued to the number
        {"Fortinet", "FGT-200F", "networkAppliance", "FortiGate 200F"},       // FGT for FortiGate
        {"Dell", "PE R630", "server", "PowerEdge R630"},                      // PE for PowerEdge
        {"HPE", "SY480 Gen10", "server", "Synergy 480 Gen10"},                // SY for Synergy
        {"Cisco", "Catalyst 9200L-48P-4X", "networkSwitch", "C9200L-48P-4X"}, // C for Catalyst
        {"HPE", "DL380 Gen10+", "server", "ProLiant DL380 Gen10 Plus"},       // + for Plus
        {"HPE", "DL380 Gen10", "server", "ProLiant DL380 Gen10"},             // not the Plus
        {"HPE", "c7000 Enclosure", "bladeChassis", "BladeSystem c7000"},      // a word the entry lacks
        {"Dell", "Dell PowerEdge R740xd", "server", "PowerEdge R740xd"},      // the maker in the model
        {"Dell", "R740xd", "server", "PowerEdge R740xd"},                     // not the R740xd2
    };
    for (const MakerCase &c : cases) {
        const std::vector<std::string> found = models({c.manufacturer, c.model, c.category});
        ASSERT_FALSE(found.empty()) << c.manufacturer << " / " << c.model;
        EXPECT_EQ(found.front(), c.first) << c.manufacturer << " / " << c.model;
    }
}

// Differences lower a match's rank rather than removing it. A query with an extra word still lists
// the entry lacking that word, second, and the maker as typed outranks the same model filed under
// the brand's owner.
TEST(Matching, ADifferenceRanksLowerButStillFinds)
{
    // The entry's own model first, then the one lacking the typed word.
    const std::vector<std::string> plus = models({"HPE", "DL380 Gen10 Plus", "server"});
    ASSERT_GE(plus.size(), 2u);
    EXPECT_EQ(plus[0], "ProLiant DL380 Gen10 Plus");
    EXPECT_EQ(plus[1], "ProLiant DL380 Gen10");
    // The maker as typed before the same model filed under a brand's owner.
    const std::vector<std::string> acs = models({"Avocent", "ACS 8048", "networkAppliance"});
    ASSERT_GE(acs.size(), 2u);
    EXPECT_EQ(acs[0], "ACS 8048 Single-AC");
    // Only a prefix is checked here, as the owner's entry continues past ACS8048.
    EXPECT_EQ(acs[1].rfind("ACS8048", 0), 0u) << acs[1]; // Vertiv's
}

// Catalogue::parse reports a bad document by throwing std::runtime_error. Each case checks only
// that the message contains the given fragment, and a document that parses without throwing counts
// as a failure. Entries are counted from 1, so the single bad element of [1] is reported as entry
// 1.
TEST(Dataset, RefusesBadDocumentsWithAMessage)
{
    // Each case adds one piece to the last. A document lacking format is refused on format, and
    // one with only format is refused on entries. Later rows reach into an entry's members,
    // makers' also lists and families, whose names must each be one word.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"[", "not JSON"},
        {R"({"entries": []})", "format"},
        {R"({"format": "velmora-catalogue"})", "entries"},
        {R"({"format": "velmora-catalogue", "entries": [1]})", "entry 1 is not an object"},
        {R"({"format": "velmora-catalogue", "entries": [{"manufacturer": "A", "category": "pdu"}]})", "\"model\""},
        {R"({"format": "velmora-catalogue", "entries": [{"manufacturer": "A", "model": "B", "category": "rack"}]})",
         "unknown category"},
        {R"({"format": "velmora-catalogue", "entries": [], "makers": [{"name": "A"}]})", "\"also\""},
        {R"({"format": "velmora-catalogue", "entries": [], "makers": [{"name": "A", "also": ["B", 1]}]})",
         "not a list of texts"},
        {R"({"format": "velmora-catalogue", "entries": [], "families": [["Power Edge", "PE"]]})", "not one word"},
    };
    for (const auto &[text, message] : cases) {
        // Only std::runtime_error is caught, so any other exception from parse ends the test as an
        // uncaught error rather than passing.
        try {
            Catalogue::parse(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::runtime_error &error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

// A parsed dataset answers through the same specifications function as the built-in one. The
// form's ACME and box-1 still match Acme / Box 1, and the body echoes the entry's fields in the
// order the entry gives them, with the specification object unchanged.
TEST(Dataset, ATeamDatasetIsServedAsGiven)
{
    const auto catalogue = Catalogue::parse(R"({"format": "velmora-catalogue", "entries": [
        {"modelId": "x", "manufacturer": "Acme", "model": "Box 1", "category": "other", "specification": {"heightU": 3}}]})");
    const Response answer = specifications(*catalogue, decode_form("manufacturer=ACME&model=box-1&category=other"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body,
              R"({"matches":[{"modelId":"x","manufacturer":"Acme","model":"Box 1","category":"other","specification":{"heightU":3}}]})");
}

// makers lists other names for one maker, and families pairs a family word with its abbreviation.
// The three finds check a brand plus a company word with the abbreviation, the brand with the
// family left out, and an unknown maker, which finds nothing.
TEST(Dataset, ATeamDatasetBringsItsOwnBrandsAndFamilies)
{
    const auto catalogue = Catalogue::parse(R"({"format": "velmora-catalogue",
        "makers": [{"name": "Acme", "also": ["Roadrunner Labs"]}], "families": [["Boxline", "BX"]],
        "entries": [{"modelId": "x", "manufacturer": "Acme", "model": "Boxline 7", "category": "other"}]})");
    EXPECT_EQ(catalogue->find({"Roadrunner Labs Inc.", "BX 7", "other"}).size(), 1u);
    EXPECT_EQ(catalogue->find({"Roadrunner Labs", "7", "other"}).size(), 1u); // the family left out
    EXPECT_TRUE(catalogue->find({"Wile Labs", "BX 7", "other"}).empty());
}

TEST(Wire, DecodesTheFormEncodingThePagesWrite)
{
    // + decodes to a space and %26 and %2F to & and /. A malformed escape such as %zz or a
    // trailing %4 is kept as typed. The model key appears twice and both values are kept.
    const auto parameters = decode_form("manufacturer=Dell+%26+EMC&model=R660+%2F+rack&category=server&model=second&x=%zz%4");
    EXPECT_EQ(parameters.find("manufacturer")->second, "Dell & EMC");
    // lower_bound yields the first of the repeated model entries, which is the value given earlier
    // in the form.
    EXPECT_EQ(parameters.lower_bound("model")->second, "R660 / rack");
    EXPECT_EQ(parameters.find("x")->second, "%zz%4");
}

// Each incomplete or invalid form is answered with status 400 and a body naming the fault. A
// manufacturer of a lone + decodes to a space, so it counts as blank rather than missing, and an
// unknown category is refused as not one of the accepted ones.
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

// The body is parsed back with simdjson rather than compared as text. Only the first match's
// model, maker, height in units and https source address are pinned, so other fields may change
// without breaking this test.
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
