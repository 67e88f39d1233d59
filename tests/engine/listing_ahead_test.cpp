/*
 * Checks that listing folders through ListingAhead gives a depth-first walk exactly what calling
 * ListDirectory directly gives, item by item and in the same order, including for a missing root.
 * Walk runs the same loop either way, and the ListingAhead gets the same root and EntersFolder
 * predicate the walk uses to pick folders to enter. The cases cover a broad tree, a long chain, a
 * predicate that leaves some folders out, one that enters none, and a root that does not exist.
 */
#include "engine/listing_ahead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "repository/manifest.h"
#include "repository/paths.h"
#include "support/temp_folder.h"

namespace razirov {
namespace {

using test::TempFolder;
using test::WriteFile;

// The folders a depth-first walk visits, each with its sorted item names, as
// the scan walks: the last listed subfolder first.
std::vector<std::string> Walk(const std::string& root, ListingAhead* ahead,
                              const ListingAhead::EntersFolder& enters) {
  std::vector<std::string> visited;
  std::vector<std::string> stack{root};
  std::vector<DirectoryItem> items;
  while (!stack.empty()) {
    // The stack pops its last push first, so the last listed subfolder is walked next.
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    int errorCode = 0;
    const bool listed =
        ahead ? ahead->List(folder, items, errorCode) : ListDirectory(folder, items, errorCode);
    // A folder that fails to list is marked "unlisted", so the missing-root case compares that
    // too.
    std::string line = RelativePath(root, folder) + (listed ? ":" : ": unlisted");
    for (const DirectoryItem& item : items) {
      line += " " + item.name + (item.info.isDirectory ? "/" : "");
      if (enters(folder, item)) stack.push_back(CombinePath(folder, item.name));
    }
    visited.push_back(line);
  }
  return visited;
}

// Whatever the shape of the tree and whichever folders the walk enters, it
// sees exactly what listing every folder itself shows, in the same order.
TEST(ListingAhead, TheWalkSeesWhatListingEachFolderItselfShows) {
  TempFolder temp;
  const std::string broad = temp / "broad";
  // 40 folders each holding 5 subfolders: 241 folders with the root.
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 5; ++j) {
      WriteFile(broad + "/d" + std::to_string(i) + "/e" + std::to_string(j) + "/f.txt", "x");
    }
  }
  std::string deep = temp / "deep";
  // 60 nested levels, each holding one file.
  for (int i = 0; i < 60; ++i) {
    deep += "/level" + std::to_string(i);
    WriteFile(deep + "/file.txt", "y");
  }
  const ListingAhead::EntersFolder everyFolder = [](const std::string&, const DirectoryItem& item) {
    return item.info.isDirectory;
  };
  const ListingAhead::EntersFolder notE3 = [](const std::string&, const DirectoryItem& item) {
    return item.info.isDirectory && item.name != "e3";
  };
  const ListingAhead::EntersFolder none = [](const std::string&, const DirectoryItem&) {
    return false;
  };
  struct Case {
    const char* name;
    std::string root;
    ListingAhead::EntersFolder enters;
  };
  const std::vector<Case> cases = {{"broad tree", broad, everyFolder},
                                   {"deep chain", temp / "deep", everyFolder},
                                   {"some folders left out", broad, notE3},
                                   {"root only", broad, none},
                                   {"missing root", temp / "missing", everyFolder}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> alone = Walk(c.root, nullptr, c.enters);
    // Five fresh ListingAhead instances per case; each run must match the single direct walk.
    for (int run = 0; run < 5; ++run) {
      ListingAhead ahead(c.root, c.enters);
      EXPECT_EQ(Walk(c.root, &ahead, c.enters), alone);
    }
  }
}

}  // namespace
}  // namespace razirov
