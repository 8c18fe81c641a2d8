// Which glacier: names folded, lookups by id, NVE id and name, the glacier found from where
// the data stand, the shipped tables.
#include "glaciers/glaciers.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testutil/testutil.hpp"

namespace glaciers {
namespace {

// Checks the glacier lookups at three levels: the folding of names alone, lookups in small tables
// written to a temporary folder, and lookups in the shipped tables. The fixture fills one
// inventory from an attribute table and then a link table; two of its tests query it, by id and
// name or by position and heights, and a third feeds the reader broken tables. The fixture's tests
// compare refusals with the whole error line, path included, so a change of wording, number format
// or candidate order shows here. The last test matches parts of the messages instead.
TEST(Glaciers, NamesFoldAsRgiWritesThem) {
  struct Row {
    const char* name;
    const char* folded;
  } rows[] = {
      {"Ålfotbreen", "aalfotbreen"},
      {"AALFOTBREEN", "aalfotbreen"},
      {"Storglaciären", "storglaciaeren"},
      {"Langfjordjøkelen", "langfjordjoekelen"},
      {"Høgtuvbreen", "hoegtuvbreen"},
      {"  Austre   Memurubreen ", "austre memurubreen"},
      {"Memurubreen Ø", "memurubreen oe"},
      {"ÆRØBREEN", "aeroebreen"},
      {"Čáinhávárre", "cainhavarre"},
      {"Trµsfonn", "tr\xC2\xB5sfonn"},  // a letter with no ASCII spelling is kept
  };
  // Spellings meant to find one another must fold to the same key: Ålfotbreen and AALFOTBREEN both
  // give aalfotbreen. Blanks at the ends go entirely, while a run inside the name leaves one.
  for (const Row& r : rows) EXPECT_EQ(folded_name(r.name), r.folded) << r.name;
}

// Four glaciers: two named alike, one named with RGI's ASCII spelling; the link table names
// one by its NVE id.
class Inventories : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so each starts from newly written tables. The attribute
  // table is read first because read_links sets ids on glaciers that are already in the inventory.
  void SetUp() override {
    // The fourth glacier has no name and lies within about 0.001° of the second, but spans
    // 1100-1200 m against 1000-1400 m, so the heights can decide between the two.
    testutil::write_file(
        dir_ / "rgi.csv",
        "RGIId,GLIMSId,Name,CenLon,CenLat,Area,Zmin,Zmed,Zmax,BgnDate,EndDate\n"
        "RGI60-08.00001,G1,Aalfotbreen,5.644,61.747,3.972,918,1229,1379,20060916,-9999999\n"
        "RGI60-08.00002,G2,Storbreen,7.0,61.0,1.5,1000,1200,1400,-9999999,-9999999\n"
        "RGI60-08.00003,G3,Storbreen,8.0,62.0,0.5,1500,1600,1700,-9999999,-9999999\n"
        "RGI60-08.00004,G4,,7.001,61.001,0.2,1100,1150,1200,-9999999,-9999999\n");
    testutil::write_file(dir_ / "links.csv",
                         "glacier_id,RGIId,GLIMSId,rgi_name,stake_rows\n2078,RGI60-08.00001,G1,"
                         "Aalfotbreen,653\n");
    std::string error;
    // A failed ASSERT in SetUp keeps the test body from running, so no lookup is tried on a
    // half-filled inventory.
    ASSERT_TRUE(read_inventory(dir_ / "rgi.csv", &inv_, &error)) << error;
    ASSERT_TRUE(read_links(dir_ / "links.csv", &inv_, &error)) << error;
  }
  testutil::TempFolder dir_;
  Inventory inv_;
};

// A name that fits two glaciers is refused rather than settled by the first. "Alfot" is suggested
// Aalfotbreen because its folded form stands inside aalfotbreen; "Storbren" is one letter short of
// Storbreen; "Nowhere" comes near nothing and gets the spelling hint.
TEST_F(Inventories, FoundByIdNveIdAndName) {
  struct Row {
    const char* query;
    const char* id;  // nullptr: refused with `message` after the table's path
    std::string message;
  } rows[] = {
      {"RGI60-08.00002", "RGI60-08.00002", ""},
      {"rgi60-08.00002", "RGI60-08.00002", ""},
      {"2078", "RGI60-08.00001", ""},
      {"Ålfotbreen", "RGI60-08.00001", ""},
      {"aalfotbreen", "RGI60-08.00001", ""},
      {"RGI60-08.99999", nullptr, ": no glacier RGI60-08.99999 in it"},
      {"9999", nullptr, ": no NVE glacier 9999 in it"},
      {"Storbreen", nullptr,
       ": 2 glaciers are named \"Storbreen\": RGI60-08.00002 Storbreen (1.500 km2, 1000-1400 "
       "m), RGI60-08.00003 Storbreen (0.500 km2, 1500-1700 m); give the RGIId of one"},
      {"Alfot", nullptr,
       ": no glacier is named \"Alfot\"; names that hold it or come near: RGI60-08.00001 "
       "Aalfotbreen (3.972 km2, 918-1379 m)"},
      {"Storbren", nullptr,
       ": no glacier is named \"Storbren\"; names that hold it or come near: RGI60-08.00002 "
       "Storbreen (1.500 km2, 1000-1400 m), RGI60-08.00003 Storbreen (0.500 km2, 1500-1700 m)"},
      {"Nowhere", nullptr,
       ": no glacier is named \"Nowhere\" (RGI writes names in ASCII, such as Aalfotbreen for "
       "Ålfotbreen)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.query);
    // Cleared for each row, so a glacier found by an earlier query cannot pass for this one.
    const Glacier* g = nullptr;
    std::string error;
    const bool found = find_glacier(inv_, r.query, &g, &error);
    EXPECT_EQ(found, r.id != nullptr) << error;
    if (r.id != nullptr) {
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->rgi_id, r.id);
    } else {
      // An unknown NVE id is reported against the link table, where such ids come from; the other
      // refusals name the attribute table.
      const std::string table =
          std::string(r.query) == "9999" ? dir_ / "links.csv" : dir_ / "rgi.csv";
      EXPECT_EQ(error, table + r.message);
    }
  }
  const Glacier* g = nullptr;
  std::string error;
  // The record reached through the NVE id carries both that id, set from the link table, and its
  // name from the attribute table.
  ASSERT_TRUE(find_glacier(inv_, "2078", &g, &error));
  EXPECT_EQ(g->nve_id, "2078");
  EXPECT_EQ(g->name, "Aalfotbreen");
}

// Data at about (7.0, 61.0): RGI60-08.00004 stands nearer, but its heights do not hold
// theirs; RGI60-08.00002 does, 1.1 km away (0.01° of latitude).
TEST_F(Inventories, FoundFromWhereTheDataStand) {
  Located at;
  std::string error;
  // With the 100 m tolerance the fourth glacier reaches 1000-1300 m, so data up to 1350 m rule it
  // out although its centre is nearer; the third starts at 1400 m and is out as well.
  ASSERT_TRUE(locate_glacier(inv_, 7.0, 61.01, 1050, 1350, &at, &error)) << error;
  EXPECT_EQ(at.glacier->rgi_id, "RGI60-08.00002");
  EXPECT_NEAR(at.distance_km, 1.112, 0.002);
  EXPECT_EQ(at.candidates, 2);  // RGI60-08.00002 and Aalfotbreen, far away
  // Within 100 m of the RGI's heights counts: the outlines are of one year.
  ASSERT_TRUE(locate_glacier(inv_, 7.0, 61.01, 1120, 1290, &at, &error)) << error;
  EXPECT_EQ(at.glacier->rgi_id, "RGI60-08.00004");
  // Heights that no glacier near holds are refused, naming the nearest.
  EXPECT_FALSE(locate_glacier(inv_, 7.0, 61.01, 2000, 2400, &at, &error));
  EXPECT_EQ(error, dir_ / "rgi.csv" +
                       ": no glacier within 25 km of the data holds their heights 2000-2400 m; "
                       "the nearest is RGI60-08.00004 (0.200 km2, 1100-1200 m), 1.0 km away; "
                       "give --glacier");
}

TEST_F(Inventories, TablesThatDoNotReadAreNamed) {
  struct Row {
    const char* text;
    std::string message;
  } rows[] = {
      {"RGIId,GLIMSId,Name,CenLon,CenLat,Area,Zmin,Zmax\n", ":1: no column Zmed in the header"},
      {"RGIId,GLIMSId,Name,CenLon,CenLat,Area,Zmin,Zmed,Zmax\nRGI60-08.1,G,N,5,61,x,1,2,3\n",
       ":2: cannot read Area from \"x\""},
      {"RGIId,GLIMSId,Name,CenLon,CenLat,Area,Zmin,Zmed,Zmax\nRGI60-08.1,G,N,5\n",
       ":2: has 4 fields, too few"},
  };
  for (const Row& r : rows) {
    testutil::write_file(dir_ / "bad.csv", r.text);
    // A new inventory for each row keeps what one table left behind out of the next.
    Inventory inv;
    std::string error;
    EXPECT_FALSE(read_inventory(dir_ / "bad.csv", &inv, &error));
    EXPECT_EQ(error, dir_ / "bad.csv" + r.message);
  }
}

TEST(Glaciers, TheShippedTablesFindTheGlaciersOfTheNveTable) {
  Inventory inv;
  std::string error;
  // ASSERT stops the test here when a table cannot be read, before the lookups below would all
  // fail for that one reason.
  ASSERT_TRUE(read_inventory(shipped("rgi/08_rgi60_Scandinavia.csv"), &inv, &error)) << error;
  ASSERT_TRUE(read_links(shipped("nve/nve_glacier_rgi.csv"), &inv, &error)) << error;
  EXPECT_EQ(inv.glaciers.size(), 3417u);
  struct Row {
    const char* query;
    const char* id;
  } rows[] = {{"Nigardsbreen", "RGI60-08.01126"},
              {"2297", "RGI60-08.01126"},
              {"Ålfotbreen", "RGI60-08.02666"},
              {"Engabreen", "RGI60-08.01657"},
              {"54", "RGI60-08.01258"},
              {"Langfjordjøkulen", "RGI60-08.01258"},
              {"Rembesdalskåka", "RGI60-08.01779"},
              {"Storglaciären", "RGI60-08.00213"}};
  for (const Row& r : rows) {
    const Glacier* g = nullptr;
    EXPECT_TRUE(find_glacier(inv, r.query, &g, &error)) << error;
    // A failed lookup leaves g null; the empty string then shows as a wrong id instead of a crash.
    EXPECT_EQ(g ? g->rgi_id : "", r.id) << r.query;
  }
  const Glacier* g = nullptr;
  EXPECT_FALSE(find_glacier(inv, "Tunsbergdalsbreen", &g, &error));
  EXPECT_NE(error.find("2 glaciers are named \"Tunsbergdalsbreen\": RGI60-08.00424 "
                       "Tunsbergdalsbreen (1.590 km2, 1222-1590 m), RGI60-08.00434 "
                       "Tunsbergdalsbreen (47.472 km2, 648-1920 m); give the RGIId of one"),
            std::string::npos)
      << error;
  // NVE's spelling of Langfjordjøkelen is two letters from RGI's.
  EXPECT_FALSE(find_glacier(inv, "Langfjordjøkelen", &g, &error));
  // A near spelling is offered in the message but not taken as a match, though Langfjordjøkulen
  // above is found.
  EXPECT_NE(error.find("names that hold it or come near: RGI60-08.01258 Langfjordjoekulen"),
            std::string::npos)
      << error;
}

}  // namespace
}  // namespace glaciers
