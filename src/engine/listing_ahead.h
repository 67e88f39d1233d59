#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"

namespace razirov {

// Lists the folders of a tree on a second thread while a depth-first walk
// takes them one by one, so that on a machine with a spare core the walk finds
// many listings already made. The walk goes into the last listed subfolder
// first; this thread starts with the first one, at the far end of the walk's
// order, and every folder is listed once, by whichever comes to it first. The
// walk sees exactly what listing each folder itself would show it.
class ListingAhead {
 public:
  // Which listed items of a folder are folders the walk will go into.
  using EntersFolder = std::function<bool(const std::string& folder, const DirectoryItem& item)>;

  // Starts below `root` when the machine has more than one core.
  ListingAhead(const std::string& root, EntersFolder entersFolder);
  ~ListingAhead();  // stops the thread and waits for it
  ListingAhead(const ListingAhead&) = delete;
  ListingAhead& operator=(const ListingAhead&) = delete;

  // The listing of `folder`, as ListDirectory gives it: made ahead, waited
  // for while it is being made, or made now.
  bool List(const std::string& folder, std::vector<DirectoryItem>& items, int& errorCode);

  // Lists no more folders ahead.
  void Stop();

 private:
  enum class State { BeingListed, Listed, TakenByWalk };
  struct Listing {
    State state = State::BeingListed;
    bool listed = false;
    int errorCode = 0;
    std::vector<DirectoryItem> items;
  };

  void Run(std::string root);
  bool WaitForRoom(std::unique_lock<std::mutex>& lock);

  EntersFolder m_entersFolder;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::unordered_map<std::string, Listing> m_listings;
  size_t m_itemsAhead = 0;  // items listed ahead and not yet taken
  bool m_stopped = false;
  std::thread m_thread;
};

}  // namespace razirov
