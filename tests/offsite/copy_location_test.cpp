/*
 * Checks the offsite location helpers against fixed examples: which texts count as rclone
 * locations rather than local paths, how a folder is joined below a root, how option values are
 * dropped from a shown location, and which stored object names give a digest and a compression
 * flag.
 */
#include "offsite/copy_location.h"

#include <gtest/gtest.h>

#include "offsite/store_listing.h"

namespace razirov {
namespace {

// The cases show that a slash or dot before the first colon, an empty name, a lone colon and a bar
// in the name all make the text a local path.
TEST(CopyLocation, TellsRcloneLocationsFromLocalPaths) {
  const struct {
    const char* text;
    bool location;
  } cases[] = {
      {"remote:", true},
      {"remote:path/to/dir", true},
      {"my remote:backups", true},
      {"s3-eu.bucket:dir", true},
      {":local:/tmp/x", true},
      {":webdav,url='http://127.0.0.1:8080/',user=u:dir", true},
      {":sftp,host=h,pass=\"a:b/c\":dir", true},
      {"remote,region=eu:dir", true},
      {"/home/user/Backups/Site", false},
      {"relative/dir:with colon", false},
      {"./remote:dir", false},
      {"plan.vav.json", false},
      {":", false},
      {"", false},
      {"bad|name:dir", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasRcloneLocationForm(c.text), c.location) << c.text;
  }
}

TEST(CopyLocation, JoinsBelowRootsAndFolders) {
  EXPECT_EQ(JoinLocation("remote:", ".razirov/objects"), "remote:.razirov/objects");
  EXPECT_EQ(JoinLocation("remote:dir", ".razirov"), "remote:dir/.razirov");
  EXPECT_EQ(JoinLocation("remote:dir/", ".razirov"), "remote:dir/.razirov");
  EXPECT_EQ(JoinLocation("/abs/repo", ".razirov"), "/abs/repo/.razirov");
}

// Only options written between the name and its colon are hidden; a comma after the colon belongs
// to the path and stays.
TEST(CopyLocation, ShowsNoOptionValues) {
  EXPECT_EQ(DisplayLocation(":webdav,url='http://h:1/',pass=secret:dir"), ":webdav:dir");
  EXPECT_EQ(DisplayLocation("remote,pass=secret:dir"), "remote:dir");
  EXPECT_EQ(DisplayLocation("remote:dir,with=comma"), "remote:dir,with=comma");
  EXPECT_EQ(DisplayLocation("/local/path"), "/local/path");
}

// A name is a folder equal to the digest's first two characters, a slash, 64 lowercase characters
// and an optional .zst; a wrong folder, upper case, a short digest, a missing slash and temporary
// suffixes are refused.
TEST(StoredObjectName, AcceptsBothNamesOfAnObjectOnly) {
  const std::string digest(64, 'a');
  std::string parsed;
  bool compressed = false;
  EXPECT_TRUE(ParseStoredObjectName("aa/" + digest, parsed, compressed));
  EXPECT_EQ(parsed, digest);
  EXPECT_FALSE(compressed);
  EXPECT_TRUE(ParseStoredObjectName("aa/" + digest + ".zst", parsed, compressed));
  EXPECT_TRUE(compressed);
  for (const std::string& bad :
       {"ab/" + digest, "aa/" + digest + ".tmp", "aa/" + digest.substr(1),
        std::string("aa/") + std::string(64, 'A'), "aa" + digest, "aa/" + digest + ".123-4.tmp"}) {
    EXPECT_FALSE(ParseStoredObjectName(bad, parsed, compressed)) << bad;
  }
}

}  // namespace
}  // namespace razirov
