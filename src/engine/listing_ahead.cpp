#include "engine/listing_ahead.h"

#include <new>

#include "repository/paths.h"

namespace razirov {
namespace {

// Listings made ahead are held until the walk takes them; this many items at
// most, so that a walk slowed down elsewhere never makes it hold a whole tree.
constexpr size_t kMaxItemsAhead = 20'000;

}  // namespace

ListingAhead::ListingAhead(const std::string& root, EntersFolder entersFolder)
    : m_entersFolder(std::move(entersFolder)) {
  if (std::thread::hardware_concurrency() < 2) return;
  m_thread = std::thread([this, root] { Run(root); });
}

ListingAhead::~ListingAhead() {
  Stop();
  if (m_thread.joinable()) m_thread.join();
}

void ListingAhead::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
  }
  m_changed.notify_all();
}

bool ListingAhead::List(const std::string& folder, std::vector<DirectoryItem>& items,
                        int& errorCode) {
  if (m_thread.joinable()) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto [found, isNew] = m_listings.try_emplace(folder);
    Listing& listing = found->second;
    if (isNew) {
      listing.state = State::TakenByWalk;
    } else {
      m_changed.wait(lock, [&] { return listing.state != State::BeingListed; });
      if (listing.state == State::Listed) {
        items = std::move(listing.items);
        errorCode = listing.errorCode;
        const bool listed = listing.listed;
        m_itemsAhead -= items.size();
        // Kept as taken, so that the thread never lists it again.
        listing = Listing{};
        listing.state = State::TakenByWalk;
        lock.unlock();
        m_changed.notify_all();
        return listed;
      }
    }
  }
  return ListDirectory(folder, items, errorCode);
}

bool ListingAhead::WaitForRoom(std::unique_lock<std::mutex>& lock) {
  m_changed.wait(lock, [&] { return m_stopped || m_itemsAhead < kMaxItemsAhead; });
  return !m_stopped;
}

void ListingAhead::Run(std::string root) {
  // Depth first with the first subfolder first: the reverse of the walk's
  // order, so that the two meet late.
  const std::string rootFolder = root;
  std::vector<std::string> stack{std::move(root)};
  std::vector<DirectoryItem> items;
  std::vector<std::string> subfolders;
  while (!stack.empty()) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    // The root is listed here even when the walk has taken it, since its
    // subfolders are where this thread's work lies; its listing is then unused.
    bool forWalk = true;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (!WaitForRoom(lock)) return;
      auto [found, isNew] = m_listings.try_emplace(folder);
      if (!isNew && folder != rootFolder) continue;  // the walk has taken it
      forWalk = isNew;
    }
    int errorCode = 0;
    bool listed = false;
    subfolders.clear();
    try {
      listed = ListDirectory(folder, items, errorCode);
      if (listed) {
        for (const DirectoryItem& item : items) {
          if (m_entersFolder(folder, item)) subfolders.push_back(CombinePath(folder, item.name));
        }
      }
    } catch (const std::bad_alloc&) {
      // Out of memory: the walk lists this folder and the rest itself.
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (forWalk) m_listings[folder].state = State::TakenByWalk;
        m_stopped = true;
      }
      m_changed.notify_all();
      return;
    }
    if (forWalk) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        Listing& listing = m_listings[folder];
        listing.state = State::Listed;
        listing.listed = listed;
        listing.errorCode = errorCode;
        m_itemsAhead += items.size();
        listing.items = std::move(items);
      }
      m_changed.notify_all();
    }
    items = {};
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
      stack.push_back(std::move(*it));
    }
  }
}

}  // namespace razirov
