#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>

#include "views/file_track.h"

namespace razirov {

// Computes a snapshot's file delta from the text of its manifest and the text
// of the one before it, without parsing what the two have in common.
//
// Consecutive manifests of a plan are written in one layout and list an
// unchanged tree in the same order, so their texts agree except around the
// entries that changed. Runs of equal bytes that start at the same entry in
// both texts hold the same entries, so only the entries around a difference
// are parsed. This holds only for texts in exactly the layout the program
// writes (indent, member order, escapes); anything else - another layout, a
// repeated file, an entry this reader does not know - is declined, and the
// caller reads the manifests in full with the general reader, which decides.
class ManifestTextChain {
 public:
  // Takes the manifest text of the oldest snapshot; its delta holds every
  // file. False when declined.
  bool StartOldest(const std::string& id, std::string text, SnapshotFileDelta& delta);

  // Takes the manifest text of `id` without computing a delta, as the base
  // for the next Advance. False when declined.
  bool Start(const std::string& id, std::string text);

  // True when the chain holds the manifest of `id`.
  bool Holds(const std::string& id) const { return m_valid && m_id == id; }

  // Computes the delta of `text` (snapshot `id`) against the held manifest
  // and holds `text` instead. False when declined; the chain is then empty.
  bool Advance(const std::string& id, std::string text, SnapshotFileDelta& delta);

  void Clear();

  // A buffer to read the next text into: the one the chain let go of last,
  // so that reading a long history reuses two buffers instead of mapping
  // fresh memory for every manifest.
  std::string SpareBuffer();

 private:
  bool TakeWhole(std::string text, SnapshotFileDelta* delta);

  bool m_valid = false;
  std::string m_id;
  std::string m_text;
  std::string m_spare;
  size_t m_firstEntry = 0;  // where the first entry's "    {" starts
  size_t m_entriesEnd = 0;  // just after the last entry's closing brace
  // Every file of the held manifest: raw root id, '"', raw relative path (a
  // raw '"' never occurs inside a string of this layout).
  std::unordered_set<std::string> m_files;
};

// Reads a manifest's bytes as they are on disk into `text`, reusing its
// storage. False when it cannot be read.
bool ReadManifestText(const std::string& path, std::string& text);

}  // namespace razirov
