/*
 * Supplies the model behind a snapshot browser: path helpers for stored relative paths, the folder
 * tree, the file list's rows, their order, and each cell's text and colours. BuildFolderNodes
 * turns a definition and manifest entries into a flat vector of FolderNode whose children are
 * indexes into that same vector. CollectListEntries picks rows as pointers into the caller's
 * entries and deleted vectors. FoldersHoldingChanges and SortListEntries then work on those
 * pointers, and the List*Text functions format single rows. The returned pointers and the views
 * kept while building point into the caller's vectors, so those vectors must stay alive and
 * unchanged while the results are used.
 */
#include "views/browser_model.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/local_time.h"
#include "repository/stored_name.h"
#include "repository/text.h"
#include "repository/utc_time.h"

namespace razirov {

namespace {

// Either slash counts, so paths using "\" and "/" both split into components.
bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Only ASCII A to Z are folded; every other byte, including each byte of a multi-byte character,
// is left as it is.
char FoldCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// For example "a\b\c.txt" gives "a\b", "c.txt" gives an empty view, and "a\" gives "a". The result
// is a view into `path`.
std::string_view ParentOfRelativePath(std::string_view path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

// For example "a/b.txt" gives "b.txt"; a path ending in a separator gives an empty name.
std::string_view NameOfRelativePath(std::string_view path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Bytes are compared as unsigned after folding, so "abc" against "ABCd" matches over three bytes
// and then orders by length, giving -1.
int CompareIgnoringCase(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char x = static_cast<unsigned char>(FoldCase(a[i]));
    const unsigned char y = static_cast<unsigned char>(FoldCase(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// A separator in `path` matches either separator in `folder`. For example "Docs\a.txt" lies inside
// "docs", but "Docsx\a" does not.
bool IsInsideFolder(std::string_view path, std::string_view folder) {
  if (folder.empty()) return true;
  if (path.size() < folder.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    const bool same = FoldCase(path[i]) == FoldCase(folder[i]) ||
                      (IsSeparator(path[i]) && IsSeparator(folder[i]));
    if (!same) return false;
  }
  // The byte after the match must be a separator, so a folder never matches a longer name that
  // only begins with it.
  return path.size() == folder.size() || IsSeparator(path[folder.size()]);
}

namespace {

// The folder items of one watched root made so far, by path. The paths are
// views into the entries, which outlive the build, so a lookup allocates
// nothing.
struct RootFolders {
  // A view of the watched root's id in the definition, which outlives the build.
  std::string_view rootId;
  // Index in the node vector of this root's own item.
  int node = 0;
  // Keys are compared as exact text, so "a\b" and "a/b", or "A" and "a", become separate folders.
  std::unordered_map<std::string_view, int> byPath;
};

// The item of `folder` in `root`, made (after its parents) when missing.
int EnsureFolderNode(std::vector<FolderNode>& nodes, RootFolders& root, std::string_view folder) {
  // The empty folder is the root itself, whose item already exists.
  if (folder.empty()) return root.node;
  if (const auto found = root.byPath.find(folder); found != root.byPath.end()) return found->second;
  // Parents are made first, so every folder's index is higher than its parent's. The recursion
  // goes one level for each missing ancestor.
  const int parent = EnsureFolderNode(nodes, root, ParentOfRelativePath(folder));
  FolderNode node;
  node.parent = parent;
  node.name = ReadableStoredPath(NameOfRelativePath(folder));
  node.rootId = std::string(root.rootId);
  node.folderPath = std::string(folder);
  const int index = static_cast<int>(nodes.size());
  // The index is taken before the push, so it names the item about to be added. The parent already
  // exists at a lower index.
  nodes[static_cast<size_t>(parent)].children.push_back(index);
  nodes.push_back(std::move(node));
  // The key views the caller's path text, so `folder` must outlive `root`.
  root.byPath.emplace(folder, index);
  return index;
}

}  // namespace

std::vector<FolderNode> BuildFolderNodes(const BackupDefinition& definition,
                                         const std::vector<ManifestEntry>& entries,
                                         bool withSnapshot) {
  // The plan item goes first, so it always has index 0 and keeps its default parent of -1.
  std::vector<FolderNode> nodes;
  FolderNode plan;
  plan.name = definition.name;
  plan.isPlan = true;
  nodes.push_back(std::move(plan));

  std::vector<RootFolders> roots;
  for (const WatchedRoot& root : definition.watchedRoots) {
    FolderNode node;
    node.parent = 0;
    node.name = root.displayName;
    node.rootId = root.id;
    // Root items take indexes 1 to n in definition order, each under the plan item.
    const int index = static_cast<int>(nodes.size());
    nodes[0].children.push_back(index);
    nodes.push_back(std::move(node));
    roots.push_back(RootFolders{root.id, index, {}});
  }
  // Without a snapshot the tree is only the plan item and its roots.
  if (!withSnapshot) return nodes;

  // A linear search, done only when the root id changes from one entry to the next.
  auto rootOf = [&roots](std::string_view rootId) -> RootFolders* {
    // The first root with an id wins, as a definition listing one twice is read.
    for (RootFolders& root : roots) {
      if (root.rootId == rootId) return &root;
    }
    return nullptr;
  };
  // A snapshot lists a folder's files together, so most files lie in the
  // folder of the file before them.
  RootFolders* root = nullptr;
  // Points at the previous entry's root id, so a run of entries from the same root skips the
  // search.
  const std::string* rootId = nullptr;
  std::string_view lastFileFolder;
  bool lastFileFolderKnown = false;
  for (const ManifestEntry& entry : entries) {
    // An entry with an empty path is the root itself, which already has an item.
    if (entry.relativePath.empty()) continue;
    if (rootId == nullptr || entry.rootId != *rootId) {
      root = rootOf(entry.rootId);
      rootId = &entry.rootId;
      // The same folder text in another root is a different folder, so the cached folder is
      // dropped.
      lastFileFolderKnown = false;
    }
    // Entries of a root the definition doesn't list get no items.
    if (root == nullptr) continue;
    if (entry.type == kTypeDirectory) {
      EnsureFolderNode(nodes, *root, entry.relativePath);
      continue;
    }
    const std::string_view folder = ParentOfRelativePath(entry.relativePath);
    // For example, after "a\x.txt", the entry "a\y.txt" has the same parent "a" and skips the map
    // lookup. A top-level file's folder is empty and resolves to the root item.
    if (lastFileFolderKnown && folder == lastFileFolder) continue;
    EnsureFolderNode(nodes, *root, folder);
    // A view into the previous entry's path, which stays valid because entries outlive the loop.
    lastFileFolder = folder;
    lastFileFolderKnown = true;
  }
  return nodes;
}

std::vector<const ManifestEntry*> CollectListEntries(const std::vector<ManifestEntry>& entries,
                                                     const std::vector<ManifestEntry>& deleted,
                                                     const ListFilter& filter) {
  std::vector<const ManifestEntry*> rows;
  const std::string_view folder = filter.folderPath;
  // The three modes are tried in order, and the first switch that is on decides. Here the result
  // is changed files at any depth, followed by every deleted entry below the folder.
  if (filter.changesSincePrevious) {
    for (const ManifestEntry& entry : entries) {
      if (entry.rootId == filter.rootId && entry.type == kTypeFile && entry.status != "unchanged" &&
          IsInsideFolder(entry.relativePath, folder)) {
        rows.push_back(&entry);
      }
    }
    for (const ManifestEntry& entry : deleted) {
      if (entry.rootId == filter.rootId && IsInsideFolder(entry.relativePath, folder)) {
        rows.push_back(&entry);
      }
    }
    return rows;
  }
  // Every file below the folder at any depth, whatever its status.
  if (filter.changesAgainstSource) {
    for (const ManifestEntry& entry : entries) {
      if (entry.rootId == filter.rootId && entry.type == kTypeFile &&
          IsInsideFolder(entry.relativePath, folder)) {
        rows.push_back(&entry);
      }
    }
    return rows;
  }
  // Remembers folder paths already listed, by exact text, so a folder named twice shows once.
  // Files are never deduplicated.
  std::unordered_map<std::string_view, bool> listedFolders;
  for (const ManifestEntry& entry : entries) {
    // Only direct children are listed: the parent text must equal the folder exactly, with case
    // and separators counted. IsInsideFolder, by contrast, ignores case and mixes separators.
    if (entry.rootId != filter.rootId || ParentOfRelativePath(entry.relativePath) != folder) {
      continue;
    }
    if (entry.type == kTypeDirectory && !listedFolders.emplace(entry.relativePath, true).second) {
      continue;
    }
    rows.push_back(&entry);
  }
  // Deleted rows are added in this mode only when asked for, after all live rows.
  if (filter.showDeleted) {
    for (const ManifestEntry& entry : deleted) {
      if (entry.rootId == filter.rootId && ParentOfRelativePath(entry.relativePath) == folder) {
        rows.push_back(&entry);
      }
    }
  }
  return rows;
}

std::vector<const ManifestEntry*> FoldersHoldingChanges(
    const std::vector<ManifestEntry>& entries, const std::vector<ManifestEntry>& deleted,
    const std::vector<const ManifestEntry*>& rows) {
  // The newline joins root and folder, so the same folder path under two roots gives two keys.
  auto key = [](const std::string& rootId, std::string_view folder) {
    std::string joined = rootId;
    joined += '\n';
    joined += folder;
    return joined;
  };
  // Every folder above a changed entry, each added once: a walk up stops at
  // the first folder already known.
  std::unordered_set<std::string> holding;
  // Each walk starts at the entry's parent. It stops at the root level or at the first key already
  // present, since that key's ancestors were added with it. For example "a\b\c.txt" adds "a\b" and
  // "a"; a later "a\d.txt" finds "a" and stops at once.
  auto markAncestors = [&](const ManifestEntry& entry) {
    std::string_view folder = ParentOfRelativePath(entry.relativePath);
    while (!folder.empty() && holding.insert(key(entry.rootId, folder)).second) {
      folder = ParentOfRelativePath(folder);
    }
  };
  for (const ManifestEntry& entry : entries) {
    // Only new and modified entries count from the live list, while every deleted entry counts.
    if (entry.status == "new" || entry.status == "modified") markAncestors(entry);
  }
  for (const ManifestEntry& entry : deleted) markAncestors(entry);
  std::vector<const ManifestEntry*> folders;
  for (const ManifestEntry* row : rows) {
    // A folder row matches only when its path text equals the text in the changed entries' paths
    // exactly. The result keeps the order of `rows`.
    if (row->type == kTypeDirectory && holding.contains(key(row->rootId, row->relativePath))) {
      folders.push_back(row);
    }
  }
  return folders;
}

std::string ListStatusText(const ManifestEntry& entry, bool holdsChanges) {
  // Only an unchanged folder is relabelled; a new or modified folder keeps its own status.
  if (holdsChanges && entry.status == "unchanged") return std::string(kHoldsChangesStatus);
  return entry.status;
}

std::string ListSizeText(const ManifestEntry& entry) {
  if (entry.type != kTypeFile) return {};
  // A negative recorded size is shown as 0.
  return ByteSizeText(static_cast<unsigned long long>(std::max<int64_t>(0, entry.size)));
}

namespace {

// The recorded last-write time as UTC text that sorts in time order.
std::string_view ModifiedSortText(const ManifestEntry& entry, std::string& scratch) {
  // The stored UTC text is preferred. Otherwise the numeric time is formatted into `scratch`,
  // where 0 means no time and gives empty text. The returned view may point into `scratch`, so
  // `scratch` must outlive it.
  if (!entry.lastWriteUtc.empty()) return entry.lastWriteUtc;
  scratch = entry.lastWrite == 0 ? std::string() : FormatUtcTimestamp(entry.lastWrite);
  return scratch;
}

}  // namespace

std::string ListModifiedText(const ManifestEntry& entry) {
  std::string scratch;
  FileTime utc = 0;
  LocalDateTime local;
  // Returns empty text when the time is missing or unreadable, or when it cannot be turned into
  // local time.
  if (!ParseUtcTimestampWithMilliseconds(ModifiedSortText(entry, scratch), utc) ||
      !UtcToLocal(utc, local)) {
    return {};
  }
  return FormatText("%04d-%02d-%02d %02d:%02d", local.year, local.month, local.day, local.hour,
                    local.minute);
}

namespace {

// The text a row sorts by in `column`; computed keys (sizes, times without
// their text) go into `scratch`, which the caller reuses row after row.
std::string_view SortText(const ManifestEntry& entry, ListColumn column, std::string& scratch) {
  switch (column) {
    case ListColumn::Size:
      // Zero-padded, so that the texts sort as the numbers do.
      scratch = FormatText("%020lld", static_cast<long long>(std::max<int64_t>(0, entry.size)));
      return scratch;
    case ListColumn::Modified:
      return ModifiedSortText(entry, scratch);
    case ListColumn::Name:
      // Name and path keys are views into the entry itself, so they need no scratch.
      return NameOfRelativePath(entry.relativePath);
    case ListColumn::Path:
      return ParentOfRelativePath(entry.relativePath);
    case ListColumn::Type:
      return entry.type;
    case ListColumn::Status:
      return entry.status;
  }
  // Reached only for a value outside the enumeration, which then sorts as empty text.
  return {};
}

}  // namespace

namespace {

// Eight bytes of a folded key from `from` on, as a big-endian number padded
// with zeros: ordering the numbers orders the keys as far as those bytes go.
uint64_t KeyPrefix(std::string_view key, size_t from) {
  uint64_t prefix = 0;
  for (size_t i = from; i < from + 8; ++i) {
    // Bytes past the end count as zero, so "ab" from 0 gives 0x6162000000000000 and sorts before
    // "abc". Equal prefixes fall back to the full comparison.
    prefix = (prefix << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  }
  return prefix;
}

size_t CommonPrefixLength(std::string_view a, std::string_view b) {
  const size_t limit = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

void SortListEntries(std::vector<const ManifestEntry*>& rows, ListColumn column, bool ascending) {
  // Every row's folded key and path go into one buffer, made once, so a
  // folder of 100,000 files costs no allocation per row. Each row also
  // carries the eight bytes of its key and path that follow what all rows
  // share (the folder's path, a common "file" in the names): most
  // comparisons are then one integer compare.
  struct Keyed {
    uint64_t textPrefix;
    uint64_t pathPrefix;
    // Offset and length of the row's folded sort text within the shared buffer.
    uint32_t textAt;
    uint32_t textSize;
    // Offset and length of the row's folded relative path within the same buffer.
    uint32_t pathAt;
    uint32_t pathSize;
    // Set only when sorting by name, so in other columns folders mix with files.
    bool isFolder;
    const ManifestEntry* entry;
  };
  std::string scratch;
  size_t bytes = 0;
  // A first pass sizes the buffer. SortText runs twice per row, with `scratch` reused each time.
  for (const ManifestEntry* entry : rows) {
    bytes += SortText(*entry, column, scratch).size() + entry->relativePath.size();
  }
  std::string folded;
  folded.reserve(bytes);
  auto append = [&folded](std::string_view text) {
    const size_t at = folded.size();
    // Grows the buffer, then writes the folded copy of `text` into the new space.
    folded.resize(at + text.size());
    std::transform(text.begin(), text.end(), folded.begin() + static_cast<std::ptrdiff_t>(at),
                   FoldCase);
    return static_cast<uint32_t>(at);
  };
  std::vector<Keyed> keyed;
  keyed.reserve(rows.size());
  for (const ManifestEntry* entry : rows) {
    const std::string_view text = SortText(*entry, column, scratch);
    Keyed row{};
    row.textAt = append(text);
    row.textSize = static_cast<uint32_t>(text.size());
    row.pathAt = append(entry->relativePath);
    row.pathSize = static_cast<uint32_t>(entry->relativePath.size());
    row.isFolder = column == ListColumn::Name && entry->type == kTypeDirectory;
    row.entry = entry;
    keyed.push_back(row);
  }
  // The view is taken only after every append, when the buffer no longer changes.
  const std::string_view buffer = folded;
  auto textOf = [buffer](const Keyed& row) { return buffer.substr(row.textAt, row.textSize); };
  auto pathOf = [buffer](const Keyed& row) { return buffer.substr(row.pathAt, row.pathSize); };
  // Starts at the first row's full length and shrinks to the prefix every row shares. For example
  // "file1" and "File2" fold to "file1" and "file2", which share four bytes.
  size_t textCommon = keyed.empty() ? 0 : textOf(keyed[0]).size();
  size_t pathCommon = keyed.empty() ? 0 : pathOf(keyed[0]).size();
  for (const Keyed& row : keyed) {
    textCommon = CommonPrefixLength(textOf(keyed[0]).substr(0, textCommon), textOf(row));
    pathCommon = CommonPrefixLength(pathOf(keyed[0]).substr(0, pathCommon), pathOf(row));
  }
  for (Keyed& row : keyed) {
    row.textPrefix = KeyPrefix(textOf(row), textCommon);
    row.pathPrefix = KeyPrefix(pathOf(row), pathCommon);
  }
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.isFolder != b.isFolder) return a.isFolder;
    // Equal prefixes fall through to comparing the remaining folded bytes. std::string_view
    // compares these as unsigned, just as KeyPrefix packs them.
    int order = a.textPrefix < b.textPrefix ? -1 : (a.textPrefix > b.textPrefix ? 1 : 0);
    if (order == 0) order = textOf(a).substr(textCommon).compare(textOf(b).substr(textCommon));
    // The direction flips only the column order. Ties always fall back to the folded path in
    // ascending order.
    if (order != 0) return ascending ? order < 0 : order > 0;
    if (a.pathPrefix != b.pathPrefix) return a.pathPrefix < b.pathPrefix;
    return pathOf(a).substr(pathCommon) < pathOf(b).substr(pathCommon);
  });
  // std::sort is not stable, so rows whose folded text and path are both equal may come out in any
  // order.
  for (size_t i = 0; i < keyed.size(); ++i) rows[i] = keyed[i].entry;
}

std::string ChangeListMessage(bool changeSwitchOn, size_t count, bool comparisonTruncated) {
  // A truncated comparison wins whatever the switch and count are.
  if (comparisonTruncated) {
    return "More than " + std::to_string(kChangeListLimit) +
           " changed files - too many to list. Pick a smaller folder, or refine your filters.";
  }
  // Exactly kChangeListLimit rows are still listed. For example a count of 1001 with the switch on
  // gives "1001 changed files - ...".
  if (changeSwitchOn && count > kChangeListLimit) {
    return std::to_string(count) +
           " changed files - too many to list. Pick a smaller folder, or refine your filters.";
  }
  return {};
}

StatusColours ColoursOfStatus(std::string_view status) {
  // Each pair is text colour, then background colour.
  if (status == "new") return {0x185D41, 0xE7F7EF};
  if (status == "modified") return {0x8D520A, 0xFFF3E0};
  if (status == "deleted" || status == "deleted since snapshot") return {0x8E2020, 0xFCE9E9};
  if (status == "unchanged") return {0x5D646E, 0xF7F9FC};
  // Uses the text colour of modified and the background of unchanged.
  if (status == kHoldsChangesStatus) return {0x8D520A, 0xF7F9FC};
  if (status == "added since snapshot") return {0x1C4F9D, 0xE8F0FC};
  if (status == "modified since snapshot") return {0x704A99, 0xF4ECFC};
  if (status == "no longer tracked") return {0x6E6E78, 0xF0F0F5};
  // Any status not named above gets this default pair.
  return {0x212529, 0xFFFFFF};
}

}  // namespace razirov
