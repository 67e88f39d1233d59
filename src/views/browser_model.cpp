#include "views/browser_model.h"

#include <algorithm>
#include <unordered_map>

namespace razirov {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char FoldCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string FolderKey(std::string_view rootId, std::string_view path) {
  std::string key;
  key.reserve(rootId.size() + path.size() + 1);
  key.append(rootId).push_back('|');
  key.append(path);
  return key;
}

}  // namespace

std::string_view ParentOfRelativePath(std::string_view path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
}

std::string_view NameOfRelativePath(std::string_view path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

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

bool IsInsideFolder(std::string_view path, std::string_view folder) {
  if (folder.empty()) return true;
  if (path.size() < folder.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    const bool same = FoldCase(path[i]) == FoldCase(folder[i]) ||
                      (IsSeparator(path[i]) && IsSeparator(folder[i]));
    if (!same) return false;
  }
  return path.size() == folder.size() || IsSeparator(path[folder.size()]);
}

std::vector<FolderNode> BuildFolderNodes(const BackupDefinition& definition,
                                         const std::vector<ManifestEntry>& entries,
                                         bool withSnapshot) {
  std::vector<FolderNode> nodes;
  FolderNode plan;
  plan.name = definition.name;
  plan.isPlan = true;
  nodes.push_back(std::move(plan));

  std::unordered_map<std::string, int> byKey;
  std::unordered_map<std::string, int> rootNode;
  for (const WatchedRoot& root : definition.watchedRoots) {
    FolderNode node;
    node.parent = 0;
    node.name = root.displayName;
    node.rootId = root.id;
    const int index = static_cast<int>(nodes.size());
    nodes[0].children.push_back(index);
    nodes.push_back(std::move(node));
    rootNode.emplace(root.id, index);
    byKey.emplace(FolderKey(root.id, {}), index);
  }
  if (!withSnapshot) return nodes;

  // Ensures the folder's item, its parents first; returns its index.
  auto ensure = [&](auto& self, int rootIndex, std::string_view rootId,
                    std::string_view folder) -> int {
    if (folder.empty()) return rootIndex;
    const std::string key = FolderKey(rootId, folder);
    if (const auto found = byKey.find(key); found != byKey.end()) return found->second;
    const int parent = self(self, rootIndex, rootId, ParentOfRelativePath(folder));
    FolderNode node;
    node.parent = parent;
    node.name = std::string(NameOfRelativePath(folder));
    node.rootId = std::string(rootId);
    node.folderPath = std::string(folder);
    const int index = static_cast<int>(nodes.size());
    nodes[parent].children.push_back(index);
    nodes.push_back(std::move(node));
    byKey.emplace(key, index);
    return index;
  };

  for (const ManifestEntry& entry : entries) {
    if (entry.relativePath.empty()) continue;
    const auto root = rootNode.find(entry.rootId);
    if (root == rootNode.end()) continue;
    const std::string_view folder = entry.type == kTypeDirectory
                                        ? std::string_view(entry.relativePath)
                                        : ParentOfRelativePath(entry.relativePath);
    ensure(ensure, root->second, entry.rootId, folder);
  }
  return nodes;
}

std::vector<const ManifestEntry*> CollectListEntries(const std::vector<ManifestEntry>& entries,
                                                     const std::vector<ManifestEntry>& deleted,
                                                     const ListFilter& filter) {
  std::vector<const ManifestEntry*> rows;
  const std::string_view folder = filter.folderPath;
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
  if (filter.changesAgainstSource) {
    for (const ManifestEntry& entry : entries) {
      if (entry.rootId == filter.rootId && entry.type == kTypeFile &&
          IsInsideFolder(entry.relativePath, folder)) {
        rows.push_back(&entry);
      }
    }
    return rows;
  }
  std::unordered_map<std::string_view, bool> listedFolders;
  for (const ManifestEntry& entry : entries) {
    if (entry.rootId != filter.rootId || ParentOfRelativePath(entry.relativePath) != folder) {
      continue;
    }
    if (entry.type == kTypeDirectory && !listedFolders.emplace(entry.relativePath, true).second) {
      continue;
    }
    rows.push_back(&entry);
  }
  if (filter.showDeleted) {
    for (const ManifestEntry& entry : deleted) {
      if (entry.rootId == filter.rootId && ParentOfRelativePath(entry.relativePath) == folder) {
        rows.push_back(&entry);
      }
    }
  }
  return rows;
}

namespace {

std::string_view SortText(const ManifestEntry& entry, ListColumn column) {
  switch (column) {
    case ListColumn::Name:
      return NameOfRelativePath(entry.relativePath);
    case ListColumn::Path:
      return ParentOfRelativePath(entry.relativePath);
    case ListColumn::Type:
      return entry.type;
    case ListColumn::Status:
      return entry.status;
  }
  return {};
}

}  // namespace

void SortListEntries(std::vector<const ManifestEntry*>& rows, ListColumn column, bool ascending) {
  // Folded keys are made once per row, so the comparisons are plain byte compares.
  struct Keyed {
    std::string text;
    std::string path;
    bool isFolder;
    const ManifestEntry* entry;
  };
  auto fold = [](std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = FoldCase(c);
    return folded;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(rows.size());
  for (const ManifestEntry* entry : rows) {
    keyed.push_back({fold(SortText(*entry, column)), fold(entry->relativePath),
                     column == ListColumn::Name && entry->type == kTypeDirectory, entry});
  }
  std::sort(keyed.begin(), keyed.end(), [ascending](const Keyed& a, const Keyed& b) {
    if (a.isFolder != b.isFolder) return a.isFolder;
    const int order = a.text.compare(b.text);
    if (order != 0) return ascending ? order < 0 : order > 0;
    return a.path < b.path;
  });
  for (size_t i = 0; i < keyed.size(); ++i) rows[i] = keyed[i].entry;
}

std::string ChangeListMessage(bool changeSwitchOn, size_t count, bool comparisonTruncated) {
  if (comparisonTruncated) {
    return "More than " + std::to_string(kChangeListLimit) +
           " changed files - too many to list. Pick a smaller folder, or refine your filters.";
  }
  if (changeSwitchOn && count > kChangeListLimit) {
    return std::to_string(count) +
           " changed files - too many to list. Pick a smaller folder, or refine your filters.";
  }
  return {};
}

StatusColours ColoursOfStatus(std::string_view status) {
  if (status == "new") return {0x185D41, 0xE7F7EF};
  if (status == "modified") return {0x8D520A, 0xFFF3E0};
  if (status == "deleted" || status == "deleted since snapshot") return {0x8E2020, 0xFCE9E9};
  if (status == "unchanged") return {0x5D646E, 0xF7F9FC};
  if (status == "added since snapshot") return {0x1C4F9D, 0xE8F0FC};
  if (status == "modified since snapshot") return {0x704A99, 0xF4ECFC};
  if (status == "no longer tracked") return {0x6E6E78, 0xF0F0F5};
  return {0x212529, 0xFFFFFF};
}

}  // namespace razirov
