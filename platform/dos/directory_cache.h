// What the DOS file layer has read of host directories: each one's entries with their DOS names,
// found by either name without listing the directory again, kept while the directory stays as
// it was (as DOS kept directory sectors in its buffers). The machine owns one; it keeps the
// directories used last and lets the others go, so a walk of a big tree does not grow it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dosfs {

// One entry of a host directory: its host name, the DOS name it goes by, and what the host's
// listing said it is (a DT_ value of <dirent.h>; 0, unknown, where nobody asked the host).
struct NamePair {
    std::string host;
    std::string dos;
    uint8_t type = 0;
};

// What tells one state of a host directory from the next: adding, removing or renaming an entry
// moves its modification and change times, and another directory put in its place has another
// inode.
struct DirectoryStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t modified = 0;  // ns since the epoch
    int64_t changed = 0;
    bool operator==(const DirectoryStamp&) const = default;
};

// A directory's entries, found by DOS name or by host name. Entries keep the order in which
// they were first seen; one removed leaves a gap until there are many.
class Listing {
  public:
    Listing() = default;
    explicit Listing(std::vector<NamePair> entries);

    size_t Size() const { return entries_.size() - gaps_; }
    std::vector<NamePair> Entries() const;
    template <typename Visit>
    void ForEach(const Visit& visit) const {
        for (const NamePair& entry : entries_)
            if (!entry.host.empty()) visit(entry);
    }
    const NamePair* FindDos(std::string_view dos) const;
    const NamePair* FindHost(std::string_view host) const;
    void Add(NamePair pair);
    bool Remove(std::string_view host);  // false: it was not there
    void SetType(const NamePair& entry, uint8_t type);

    DirectoryStamp stamp;  // as read, or as this machine's own last change left it
    int64_t readAt = 0;    // host time just before the read (ns since the epoch)
    // The host's watch on the directory, which reports every change of its entries as it is
    // made (DirectoryCache::Notifier); -1 where there is none, and the stamp tells instead.
    int watch = -1;

  private:
    // Open addressing over entry numbers, so that a big folder costs no allocation per name:
    // each slot holds a name's hash and its entry number + 1 (0: empty).
    struct Slot {
        uint32_t hash = 0;
        uint32_t entry = 0;
    };
    using Slots = std::vector<Slot>;
    void Index();
    void Insert(Slots& slots, std::string_view key, uint32_t entry);
    const NamePair* Find(const Slots& slots, std::string_view key, bool byDos) const;

    std::vector<NamePair> entries_;  // a removed one has empty names
    size_t gaps_ = 0;
    Slots byDos_, byHost_;
};

class DirectoryCache {
  public:
    DirectoryCache() = default;
    ~DirectoryCache();
    DirectoryCache(const DirectoryCache&) = delete;
    DirectoryCache& operator=(const DirectoryCache&) = delete;

    // Room for the directories of a few paths and, in all, a few very big folders.
    static constexpr size_t kMaxDirectories = 64;
    static constexpr size_t kMaxEntries = 100'000;

    // The listing kept of a host directory, now the one used last; null when none is kept. The
    // pointer holds until the next Keep or Forget.
    Listing* Find(const std::string& directory);
    // Keeps (or replaces) a directory's listing, letting the ones used longest ago go while
    // there are too many directories or entries; the listing just kept always stays.
    Listing& Keep(const std::string& directory, Listing listing);
    // Lets directories go as Keep does, after a kept listing grew.
    void Trim();
    void Forget(const std::string& directory);
    void ForgetWatched();  // the host lost track of what it reported

    // The host's notifier of directory changes (inotify), made when first asked for; -1 when the
    // host gives none. A watch belongs to the listing that carries it and goes with it.
    int Notifier();
    int Watch(const std::string& directory);  // -1: not watched
    void Unwatch(int watch);                  // one no listing carries
    Listing* FindWatched(int watch, std::string* directory = nullptr);
    // Whether any directory is watched. A forked copy of the machine (a test's child) shares
    // the notifier with its parent and would take the parent's reports: it gives up its watched
    // directories and the notifier here.
    bool Watching();
    // False: every directory is checked by its stamp, as on a host without the notifier.
    bool notify = true;

    size_t DirectoryCount() const { return used_.size(); }
    size_t EntryCount() const;

  private:
    using Slot = std::pair<std::string, Listing>;
    void Drop(std::list<Slot>::iterator slot);
    std::list<Slot> used_;  // used last first
    std::unordered_map<std::string, std::list<Slot>::iterator> where_;
    std::unordered_map<int, std::string> watched_;  // watch: directory
    int notifier_ = -1;
    bool notifierTried_ = false;
    int owner_ = 0;  // the process that made the notifier
};

}  // namespace dosfs
