/*
 * Turns a selection of snapshot entries into drag items, into the rows a drop descriptor lists,
 * and into files written below a staging folder. BuildDragItems takes the selected entries of one
 * root, expands each selected folder into every loaded entry strictly below it, and names each
 * item relative to basePath with "\" separators. BuildDescriptorRows gives each parent folder of
 * those names its own row ahead of the item. ExportDragItems creates the folders and restores each
 * file's object, logging and skipping failures, then sets folder modes and times in reverse item
 * order. The order of the items vector is shared by all three, since descriptor rows point back
 * into it by index.
 */
#include "views/drag_items.h"

#include <set>
#include <unordered_set>

#include "engine/entry_object.h"
#include "platform/folder_handle.h"
#include "repository/object_hash.h"
#include "repository/object_read.h"
#include "repository/object_store.h"
#include "repository/paths.h"
#include "repository/text.h"
#include "repository/utc_time.h"
#include "views/browser_model.h"

namespace razirov {

namespace {

// Drag item names use "\" between components, so every '/' of a stored path becomes one; no other
// character changes.
std::string WithBackslashes(std::string_view path) {
  std::string name(path);
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// `path` below `base` when it lies strictly inside it (letter case ignored),
// otherwise the whole path.
std::string NameBelow(std::string_view path, std::string_view base) {
  // The size check keeps the substr in range and leaves out the folder itself. With base "Docs",
  // the path "Docs/a/b.txt" gives "a\b.txt". The path "Docs" alone, or any path when base is empty
  // (the root), is returned whole.
  if (!base.empty() && base.size() < path.size() && IsInsideFolder(path, base)) {
    return WithBackslashes(path.substr(base.size() + 1));
  }
  return WithBackslashes(path);
}

// Strict, so a selected folder's own entry is not offered a second time while its contents are
// gathered.
bool IsStrictlyInside(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && IsInsideFolder(path, folder);
}

// An empty or unparsable timestamp leaves lastWrite at 0, which the folder pass at the end of
// ExportDragItems treats as no recorded time.
RestoredFileFacts FactsOfItem(const DragItem& item) {
  RestoredFileFacts facts;
  facts.mode = item.mode;
  if (!item.lastWriteUtc.empty() &&
      !ParseUtcTimestampWithMilliseconds(item.lastWriteUtc, facts.lastWrite)) {
    facts.lastWrite = 0;
  }
  return facts;
}

}  // namespace

std::vector<DragItem> BuildDragItems(const std::vector<ManifestEntry>& loaded,
                                     const std::vector<ManifestEntry>& selected,
                                     const std::string& rootId, const std::string& basePath,
                                     bool flatten) {
  std::vector<DragItem> items;
  // Names offered so far. The first item with a given name wins, so with flatten, "a\x.txt" and
  // "b\x.txt" both become "x.txt" and only the first is kept.
  std::unordered_set<std::string> taken;
  auto add = [&](DragItem item) {
    if (taken.insert(item.name).second) items.push_back(std::move(item));
  };
  auto fileItem = [](std::string name, const ManifestEntry& entry) {
    return DragItem{std::move(name), entry.hash, entry.size, false, entry.lastWriteUtc, entry.mode};
  };
  auto folderItem = [](std::string name, const ManifestEntry& entry) {
    // Folders carry no hash and size 0. Only their name, time and mode matter.
    return DragItem{std::move(name), {}, 0, true, entry.lastWriteUtc, entry.mode};
  };
  for (const ManifestEntry& entry : selected) {
    if (entry.rootId != rootId) continue;
    if (entry.type == kTypeDirectory) {
      add(folderItem(NameBelow(entry.relativePath, basePath), entry));
      // Descendants come in the order of `loaded`. Each selected folder scans the whole list.
      for (const ManifestEntry& inner : loaded) {
        if (inner.rootId != rootId || !IsStrictlyInside(inner.relativePath, entry.relativePath)) {
          continue;
        }
        if (inner.type == kTypeDirectory) {
          add(folderItem(NameBelow(inner.relativePath, basePath), inner));
        } else if (inner.type == kTypeFile && !inner.hash.empty()) {
          add(fileItem(NameBelow(inner.relativePath, basePath), inner));
        }
      }
    } else if (entry.type == kTypeFile && !entry.hash.empty()) {
      // flatten applies only to directly selected files. Contents of a selected folder keep their
      // path below basePath.
      add(fileItem(flatten ? std::string(NameOfRelativePath(entry.relativePath))
                           : NameBelow(entry.relativePath, basePath),
                   entry));
    }
  }
  return items;
}

std::vector<DescriptorRow> BuildDescriptorRows(const std::vector<DragItem>& items) {
  std::vector<DescriptorRow> rows;
  // Holds the folder names and file names already given a row, so a folder shared by many items
  // gets one row.
  std::set<std::string> named;
  auto addFolder = [&](const std::string& name) {
    if (named.insert(name).second) rows.push_back(DescriptorRow{name, 0, true, -1});
  };
  for (size_t i = 0; i < items.size(); ++i) {
    const DragItem& item = items[i];
    // Each separator position yields a parent prefix. For "a\b\c.txt" this adds the folders "a"
    // and "a\b" before the file's row.
    for (size_t cut = item.name.find('\\'); cut != std::string::npos;
         cut = item.name.find('\\', cut + 1)) {
      addFolder(item.name.substr(0, cut));
    }
    if (item.isDirectory) {
      addFolder(item.name);
    } else if (named.insert(item.name).second) {
      // itemIndex is the file's position in `items`, letting a drop target's request for a row be
      // mapped back to its DragItem.
      rows.push_back(DescriptorRow{item.name, item.size, false, static_cast<int>(i)});
    }
  }
  return rows;
}

std::vector<std::string> ExportDragItems(const std::vector<DragItem>& items,
                                         const std::string& dataFolder,
                                         const std::string& stagingFolder,
                                         const std::function<void(const std::string&)>& log) {
  std::vector<std::string> tops;
  std::unordered_set<std::string> topsSeen;
  auto noteTop = [&](const std::string& name) {
    // The first component, or the whole name when it has no separator. Deduplicating by full path
    // lists each top only once.
    const std::string top = name.substr(0, name.find('\\'));
    const std::string path = JoinStoredRelativePath(stagingFolder, top);
    if (topsSeen.insert(path).second) tops.push_back(path);
  };
  for (const DragItem& item : items) {
    // A name from a damaged manifest must not reach outside the staging folder.
    if (!IsSafeRelativePath(item.name)) {
      log(FormatText("[SnapshotDrag] Skipped unsafe name %s", item.name.c_str()));
      continue;
    }
    const std::string target = JoinStoredRelativePath(stagingFolder, item.name);
    std::string error;
    if (item.isDirectory) {
      // A folder that cannot be created is logged and skipped and does not count as a top item.
      // Its files still try to create their own parents below.
      if (!EnsureDirectory(target, error)) {
        log(FormatText("[SnapshotDrag] CreateDirectory FAILED %s: %s", item.name.c_str(),
                       error.c_str()));
        continue;
      }
      noteTop(item.name);
      continue;
    }
    // The hash is validated before it is used to build an object path.
    if (!CheckEntryObjectHash(item.hash, error)) {
      log(FormatText("[SnapshotDrag] Skipped %s: %s", item.name.c_str(), error.c_str()));
      continue;
    }
    const std::string parent = ParentFolderOf(target);
    // Files need their parent even when no folder item precedes them, for example under flatten or
    // after a folder item failed.
    if (!parent.empty() && !EnsureDirectory(parent, error)) {
      log(FormatText("[SnapshotDrag] CreateDirectory FAILED %s: %s", parent.c_str(),
                     error.c_str()));
      continue;
    }
    RestoreFileStatus status;
    const RestoredFileFacts facts = FactsOfItem(item);
    if (!RestoreObjectToFile(dataFolder, item.hash, target, true, status, error, &facts)) {
      // Used only for the log messages, which name the stored object rather than the drop name.
      const std::string objectPath = StoredObjectPath(dataFolder, DigestOfObjectHash(item.hash));
      if (status.objectUnreadable) {
        log(FormatText("[SnapshotDrag] CreateFile FAILED err=%d path=%s", status.errorCode,
                       objectPath.c_str()));
      } else if (status.mismatch) {
        log(
            FormatText("[SnapshotDrag] Object %s is corrupted: stored content does not match "
                       "its hash.",
                       objectPath.c_str()));
      } else {
        log(FormatText("[SnapshotDrag] Export FAILED %s: %s", item.name.c_str(), error.c_str()));
      }
      continue;
    }
    // A file counts as a top item only after its restore succeeded.
    noteTop(item.name);
  }
  // Folders get their recorded mode and time once their contents are
  // written, the deepest first.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const RestoredFileFacts facts = FactsOfItem(*it);
    // Unsafe names were never created here. Folders with neither a recorded mode nor a parsed time
    // are left as created.
    if (!it->isDirectory || !IsSafeRelativePath(it->name) ||
        (facts.mode < 0 && facts.lastWrite == 0)) {
      continue;
    }
    FolderHandle folder;
    int errorCode = 0;
    // A folder that cannot be opened or updated is skipped silently. errorCode is not reported.
    if (folder.Open(JoinStoredRelativePath(stagingFolder, it->name), errorCode)) {
      folder.SetModeAndLastWrite(facts.mode, facts.lastWrite, errorCode);
    }
  }
  return tops;
}

}  // namespace razirov
