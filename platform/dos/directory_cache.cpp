/*
 * Remembers host directory listings in memory and finds an entry by host or DOS name through two
 * hash tables over one entry vector. The cache keeps listings in a list ordered by last use, with
 * a map from path to list node, and lets them go from the back. Where inotify gives a watch, a
 * second map leads from the watch number back to the path, and from there to the listing. The list
 * and both maps have to change together, which is why eviction and forgetting go through Drop.
 */
#include "platform/dos/directory_cache.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace dosfs {

namespace {

uint32_t HashOf(std::string_view key) {
    const size_t hash = std::hash<std::string_view>{}(key);
    return static_cast<uint32_t>(hash ^ (static_cast<uint64_t>(hash) >> 32));
}

// Gaps are closed once they are this many and more than the entries left.
constexpr size_t kGapsTolerated = 64;

}  // namespace

Listing::Listing(std::vector<NamePair> entries) : entries_(std::move(entries)) {
    Index();
}

std::vector<NamePair> Listing::Entries() const {
    std::vector<NamePair> live;
    live.reserve(Size());
    ForEach([&](const NamePair& entry) { live.push_back(entry); });
    return live;
}

// Rebuilds both tables from the entry vector. Closing gaps renumbers the entries, so slots and
// pointers from before are void afterwards. The size stays a power of two because searches mask
// the hash: 100 entries need 216 slots and get 256.
void Listing::Index() {
    if (gaps_ > 0) {
        std::erase_if(entries_, [](const NamePair& entry) { return entry.host.empty(); });
        gaps_ = 0;
    }
    // At most half full, so that a search meets an empty slot soon.
    size_t size = 16;
    while (size < 2 * entries_.size() + 16) size *= 2;
    byDos_.assign(size, Slot{});
    byHost_.assign(size, Slot{});
    for (uint32_t i = 0; i < entries_.size(); ++i) {
        Insert(byDos_, entries_[i].dos, i);
        Insert(byHost_, entries_[i].host, i);
    }
}

// Linear probing: a taken slot passes the name on to the next. Of two entries with the same name,
// the one inserted first is found.
void Listing::Insert(Slots& slots, std::string_view key, uint32_t entry) {
    if (key.empty()) return;  // never looked for
    const uint32_t hash = HashOf(key);
    const size_t mask = slots.size() - 1;
    size_t at = hash & mask;
    while (slots[at].entry != 0) at = (at + 1) & mask;
    slots[at] = {hash, entry + 1};
}

const NamePair* Listing::Find(const Slots& slots, std::string_view key, bool byDos) const {
    if (key.empty() || slots.empty()) return nullptr;  // a removed entry's names are empty
    const uint32_t hash = HashOf(key);
    const size_t mask = slots.size() - 1;
    // Slots of removed entries stay taken, so names that were probed past them are still reached;
    // the comparison fails there because the names are now empty.
    for (size_t at = hash & mask; slots[at].entry != 0; at = (at + 1) & mask) {
        if (slots[at].hash != hash) continue;
        const NamePair& entry = entries_[slots[at].entry - 1];
        if ((byDos ? entry.dos : entry.host) == key) return &entry;
    }
    return nullptr;
}

const NamePair* Listing::FindDos(std::string_view dos) const {
    return Find(byDos_, dos, true);
}

const NamePair* Listing::FindHost(std::string_view host) const {
    return Find(byHost_, host, false);
}

void Listing::Add(NamePair pair) {
    entries_.push_back(std::move(pair));
    // Gaps count here too, since their slots are still in use. A table of 32 slots takes 8
    // entries; the ninth needs 34 and brings a rebuild to 64.
    if (2 * entries_.size() + 16 > byHost_.size()) {
        Index();
        return;
    }
    const auto entry = static_cast<uint32_t>(entries_.size() - 1);
    Insert(byDos_, entries_.back().dos, entry);
    Insert(byHost_, entries_.back().host, entry);
}

bool Listing::Remove(std::string_view host) {
    const NamePair* found = FindHost(host);
    if (!found) return false;
    NamePair& entry = entries_[static_cast<size_t>(found - entries_.data())];
    entry.host.clear();
    entry.dos.clear();
    // With 100 entries the 65th removal closes the gaps (65 against 35 left); with 200 it takes
    // the 101st.
    if (++gaps_ > kGapsTolerated && gaps_ > Size()) Index();
    return true;
}

// The entry must be a reference into this listing, as the find methods return, not a copy: its
// address gives the index.
void Listing::SetType(const NamePair& entry, uint8_t type) {
    entries_[static_cast<size_t>(&entry - entries_.data())].type = type;
}

DirectoryCache::~DirectoryCache() {
    if (notifier_ >= 0) close(notifier_);
}

int DirectoryCache::Notifier() {
    if (!notify) return -1;
    // One attempt only: a failure is remembered as -1, and so is the notifier a forked child gave
    // up.
    if (!notifierTried_) {
        notifierTried_ = true;
        notifier_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        owner_ = getpid();
    }
    return notifier_;
}

bool DirectoryCache::Watching() {
    if (watched_.empty()) return false;
    if (getpid() == owner_) return true;
    for (auto slot = used_.begin(); slot != used_.end();) {
        const auto next = std::next(slot);
        // Erased here without Drop, whose inotify_rm_watch would act on the inotify instance
        // shared with the parent and end the parent's watch.
        if (slot->second.watch >= 0) {
            where_.erase(slot->first);
            used_.erase(slot);
        }
        slot = next;
    }
    watched_.clear();
    close(notifier_);  // our copy only: the parent's watches stay
    notifier_ = -1;
    return false;
}

void DirectoryCache::Unwatch(int watch) {
    if (watch < 0 || !watched_.erase(watch)) return;
    inotify_rm_watch(notifier_, watch);
}

int DirectoryCache::Watch(const std::string& directory) {
    if (Notifier() < 0) return -1;
    // Entries made, removed or renamed, and the directory itself going.
    constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    // inotify returns the same number for a directory already watched, so the second path to it
    // gets -1 below and relies on its stamp.
    const int watch = inotify_add_watch(notifier_, directory.c_str(), kChanges);
    if (watch < 0) return -1;
    // A directory reached by two names (a link in the path) reports to one of them only.
    const auto [at, fresh] = watched_.try_emplace(watch, directory);
    return fresh || at->second == directory ? watch : -1;
}

Listing* DirectoryCache::FindWatched(int watch, std::string* directory) {
    const auto found = watched_.find(watch);
    if (found == watched_.end()) return nullptr;
    const auto slot = where_.find(found->second);
    // A report can arrive after the listing was replaced or dropped; it must not be applied to one
    // that carries another watch.
    if (slot == where_.end() || slot->second->second.watch != watch) return nullptr;
    if (directory) *directory = found->second;
    return &slot->second->second;
}

void DirectoryCache::Drop(std::list<Slot>::iterator slot) {
    const int watch = slot->second.watch;
    if (watch >= 0) {
        // The same directory under another name can share the watch: it goes with the last.
        const auto found = watched_.find(watch);
        if (found != watched_.end() && found->second == slot->first) {
            inotify_rm_watch(notifier_, watch);
            watched_.erase(found);
        }
    }
    // The map goes first, because its key is read from the list node freed next.
    where_.erase(slot->first);
    used_.erase(slot);
}

void DirectoryCache::ForgetWatched() {
    for (auto slot = used_.begin(); slot != used_.end();) {
        const auto next = std::next(slot);
        if (slot->second.watch >= 0) Drop(slot);
        slot = next;
    }
}

Listing* DirectoryCache::Find(const std::string& directory) {
    const auto found = where_.find(directory);
    if (found == where_.end()) return nullptr;
    // Splicing moves the node without invalidating iterators, so the map needs no update.
    used_.splice(used_.begin(), used_, found->second);
    return &found->second->second;
}

Listing& DirectoryCache::Keep(const std::string& directory, Listing listing) {
    if (Listing* kept = Find(directory)) {
        // Another directory now stands there: the old one's watch goes.
        if (kept->watch != listing.watch) Unwatch(kept->watch);
        *kept = std::move(listing);
    } else {
        used_.emplace_front(directory, std::move(listing));
        where_.emplace(directory, used_.begin());
    }
    Trim();
    // Both branches leave this listing in front, and Trim takes from the back and stops at one, so
    // the reference is good even for a folder of 150,000 entries.
    return used_.front().second;
}

void DirectoryCache::Trim() {
    while (used_.size() > 1 && (used_.size() > kMaxDirectories || EntryCount() > kMaxEntries))
        Drop(std::prev(used_.end()));
}

void DirectoryCache::Forget(const std::string& directory) {
    const auto found = where_.find(directory);
    if (found != where_.end()) Drop(found->second);
}

size_t DirectoryCache::EntryCount() const {
    size_t count = 0;
    for (const Slot& slot : used_) count += slot.second.Size();
    return count;
}

}  // namespace dosfs
