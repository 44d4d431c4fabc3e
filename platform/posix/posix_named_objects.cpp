#include "platform/posix/posix_named_objects.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zrx {

namespace {

constexpr std::uint32_t kMagic = 0x4F58525Au;  // "ZRXO"
constexpr std::size_t kHeaderSize = 64;        // the data of a block starts here
constexpr std::size_t kMaxFileName = 255;

enum class Kind : std::uint32_t { Mutex = 1, Event = 2, Block = 3 };

// The start of every object file.
struct Header {
    std::uint32_t magic;
    std::uint32_t kind;
    std::uint32_t manualReset;
    std::uint32_t state;  // an event's state word: 1 signalled, 0 not
    std::uint64_t blockSize;
};
static_assert(sizeof(Header) <= kHeaderSize, "header fits its space");
constexpr std::size_t kStateOffset = offsetof(Header, state);

template <typename Call>
int Retrying(Call call) {
    int result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

}  // namespace

// The open folder; objects keep it alive so that they can tidy up after themselves.
struct PosixNamedObjects::Folder {
    int fd = -1;
    ~Folder() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

namespace {

using Folder = PosixNamedObjects::Folder;

// Holds the folder-wide lock: creating, testing and giving up objects are atomic under it.
// A fresh open file description each time, so threads of one process exclude each other too.
class FolderLock {
  public:
    explicit FolderLock(const Folder& folder) {
        fd_ = ::openat(folder.fd, ".lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0 && Retrying([&] { return ::flock(fd_, LOCK_EX); }) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) {
            ::close(fd_);  // drops the lock
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Removes the file when `fd` is the last holder of it. Caller holds the folder lock.
void UnlinkIfUnheld(const Folder& folder, const std::string& fileName, int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return;  // someone else holds it (our own shared lock may be gone now: we are closing)
    }
    struct stat mine, named;
    if (::fstat(fd, &mine) == 0 &&
        ::fstatat(folder.fd, fileName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
        ::unlinkat(folder.fd, fileName.c_str(), 0);
    }
}

// One held object file: the shared lock on it is the hold. Giving it up removes the file
// when this was the last holder.
class ObjectFile {
  public:
    ObjectFile(std::shared_ptr<Folder> folder, std::string fileName, int fd)
        : folder_(std::move(folder)), fileName_(std::move(fileName)), fd_(fd) {}
    ~ObjectFile() {
        FolderLock lock(*folder_);
        if (lock.Held()) {
            UnlinkIfUnheld(*folder_, fileName_, fd_);
        }
        ::close(fd_);
    }
    ObjectFile(const ObjectFile&) = delete;
    ObjectFile& operator=(const ObjectFile&) = delete;
    int fd() const { return fd_; }

  private:
    std::shared_ptr<Folder> folder_;
    std::string fileName_;
    int fd_;
};

class Mapping {
  public:
    Mapping() = default;
    ~Mapping() {
        if (base_ != nullptr) {
            ::munmap(base_, length_);
        }
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    bool Map(int fd, std::size_t length) {
        void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED) {
            return false;
        }
        base_ = static_cast<unsigned char*>(base);
        length_ = length;
        return true;
    }
    unsigned char* base() const { return base_; }

  private:
    unsigned char* base_ = nullptr;
    std::size_t length_ = 0;
};

struct Opened {
    std::unique_ptr<ObjectFile> file;
    Header header{};
    bool created = false;
    bool otherKind = false;  // the name is held as an object of another kind
};

bool ReadHeader(int fd, Header* header) {
    return ::pread(fd, header, sizeof(*header), 0) == static_cast<ssize_t>(sizeof(*header));
}

bool SizeFits(int fd, std::uint64_t blockSize) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= kHeaderSize &&
           static_cast<std::uint64_t>(st.st_size) - kHeaderSize >= blockSize;
}

// Creates or opens the object file and takes the hold on it; the caller holds the folder
// lock. `fresh` is the header a new object gets; an existing one must be of the same kind.
// On failure the file, when there is one, is left in `out` for the caller to give up once
// the folder lock is released.
bool OpenLocked(const std::shared_ptr<Folder>& folder, const std::string& fileName,
                const Header& fresh, Opened* out) {
    int fd = Retrying([&] {
        return ::openat(folder->fd, fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                        0600);
    });
    if (fd < 0) {
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    out->file = std::make_unique<ObjectFile>(folder, fileName, fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds it: new, or left behind by a process that ended. Start afresh.
        const std::uint64_t total = kHeaderSize + fresh.blockSize;
        if (fresh.blockSize > static_cast<std::uint64_t>(LLONG_MAX) - kHeaderSize ||
            ::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(total)) != 0 ||
            ::pwrite(fd, &fresh, sizeof(fresh), 0) != static_cast<ssize_t>(sizeof(fresh)) ||
            ::flock(fd, LOCK_SH) != 0) {
            return false;
        }
        out->header = fresh;
        out->created = true;
        return true;
    }
    // Held by others: join them. A name holds one kind of object only.
    if (errno != EWOULDBLOCK || ::flock(fd, LOCK_SH | LOCK_NB) != 0 ||
        !ReadHeader(fd, &out->header) || out->header.magic != kMagic) {
        return false;
    }
    if (out->header.kind != fresh.kind) {
        out->otherKind = true;
        return false;
    }
    return SizeFits(fd, out->header.blockSize);
}

bool OpenObject(const std::shared_ptr<Folder>& folder, const std::string& name, const Header& fresh,
                Opened* out) {
    std::string fileName = PosixNamedObjects::FileNameFor(name);
    if (!folder || fileName.empty()) {
        return false;
    }
    bool opened = false;
    {
        FolderLock lock(*folder);
        opened = lock.Held() && OpenLocked(folder, fileName, fresh, out);
    }
    if (!opened) {
        out->file.reset();  // gives the file up, under the folder lock of its own
    }
    return opened;
}

Header FreshHeader(Kind kind) {
    Header header{};
    header.magic = kMagic;
    header.kind = static_cast<std::uint32_t>(kind);
    return header;
}

class PosixMutex : public NamedMutex {
  public:
    explicit PosixMutex(std::unique_ptr<ObjectFile> file) : file_(std::move(file)) {}

  private:
    std::unique_ptr<ObjectFile> file_;
};

long Futex(std::uint32_t* word, int op, std::uint32_t value, const struct timespec* timeout) {
    return ::syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

class PosixEvent : public NamedEvent {
  public:
    // A named event: its state word lives in the object file, shared by every holder.
    PosixEvent(std::unique_ptr<ObjectFile> file, bool manualReset)
        : file_(std::move(file)), manualReset_(manualReset) {}
    // An event of this process alone: the state word is its own.
    PosixEvent(bool manualReset, bool initialState)
        : manualReset_(manualReset), localWord_(initialState ? 1u : 0u), word_(&localWord_) {}

    bool Map() {
        if (!mapping_.Map(file_->fd(), kHeaderSize)) {
            return false;
        }
        word_ = reinterpret_cast<std::uint32_t*>(mapping_.base() + kStateOffset);
        return true;
    }

    bool Set() override {
        __atomic_store_n(word_, 1u, __ATOMIC_SEQ_CST);
        // An auto-reset signal is for one waiter; whoever takes it first consumes it. A
        // thread waiting on several events is woken either way and looks at each.
        return Futex(word_, FUTEX_WAKE, manualReset_ ? INT_MAX : 1, nullptr) >= 0;
    }

    bool Reset() override {
        __atomic_store_n(word_, 0u, __ATOMIC_SEQ_CST);
        return true;
    }

    WaitResult Wait(int timeoutMs) override {
        std::size_t which = 0;
        return WaitFor({this}, timeoutMs, &which);
    }

    static WaitResult WaitFor(const std::vector<PosixEvent*>& events, int timeoutMs,
                              std::size_t* which) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (std::size_t i = 0; i < events.size(); ++i) {
                if (events[i]->TakeSignal()) {
                    *which = i;
                    return WaitResult::Signalled;
                }
            }
            std::chrono::nanoseconds left = std::chrono::nanoseconds::max();
            if (timeoutMs >= 0) {
                left =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
                if (left.count() <= 0) {
                    return WaitResult::TimedOut;
                }
            }
            const bool several = events.size() > 1;
            if (several && !vectorWaits.load(std::memory_order_relaxed)) {
                left = std::min<std::chrono::nanoseconds>(left, kFallbackStep);
            }
            struct timespec remaining {};
            const struct timespec* limit = nullptr;
            if (left != std::chrono::nanoseconds::max()) {
                remaining.tv_sec = static_cast<time_t>(left.count() / 1000000000);
                remaining.tv_nsec = static_cast<long>(left.count() % 1000000000);
                limit = &remaining;
            }
            // Sleeps only while every word is still 0, so a Set in between is never missed.
            long slept = several && vectorWaits.load(std::memory_order_relaxed)
                             ? SleepOnAll(events, limit)
                             : Futex(events[0]->word_, FUTEX_WAIT, 0, limit);
            if (slept < 0 && errno == ENOSYS && several) {
                vectorWaits = false;
                continue;
            }
            if (slept < 0 && errno != EAGAIN && errno != EINTR && errno != ETIMEDOUT) {
                return WaitResult::Failed;
            }
        }
    }

  private:
    // Kernels before 5.16 cannot sleep on several words at once; there the first event is
    // waited on in short steps, looking at the others between them.
    static std::atomic<bool> vectorWaits;
    static constexpr std::chrono::milliseconds kFallbackStep{10};

    // One sleep on all the words at once.
    static long SleepOnAll(const std::vector<PosixEvent*>& events,
                           const struct timespec* relative) {
        std::vector<struct futex_waitv> waits(events.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            waits[i] = {};
            waits[i].val = 0;
            waits[i].uaddr = reinterpret_cast<std::uintptr_t>(events[i]->word_);
            waits[i].flags = FUTEX_32;
        }
        struct timespec absolute {};
        const struct timespec* until = nullptr;
        if (relative != nullptr) {
            ::clock_gettime(CLOCK_MONOTONIC, &absolute);
            absolute.tv_sec += relative->tv_sec;
            absolute.tv_nsec += relative->tv_nsec;
            if (absolute.tv_nsec >= 1000000000) {
                absolute.tv_sec += 1;
                absolute.tv_nsec -= 1000000000;
            }
            until = &absolute;
        }
        return ::syscall(SYS_futex_waitv, waits.data(), static_cast<unsigned>(waits.size()), 0,
                         until, CLOCK_MONOTONIC);
    }

    bool TakeSignal() {
        if (manualReset_) {
            return __atomic_load_n(word_, __ATOMIC_SEQ_CST) == 1u;
        }
        std::uint32_t expected = 1u;
        return __atomic_compare_exchange_n(word_, &expected, 0u, false, __ATOMIC_SEQ_CST,
                                           __ATOMIC_SEQ_CST);
    }

    std::unique_ptr<ObjectFile> file_;  // null for an event of this process alone
    Mapping mapping_;                   // after file_: unmapped before the file is given up
    bool manualReset_;
    alignas(4) std::uint32_t localWord_ = 0;
    std::uint32_t* word_ = nullptr;
};

std::atomic<bool> PosixEvent::vectorWaits{true};

class PosixBlock : public SharedBlock {
  public:
    PosixBlock(std::unique_ptr<ObjectFile> file, std::size_t size)
        : file_(std::move(file)), size_(size) {}

    bool Map() { return mapping_.Map(file_->fd(), kHeaderSize + size_); }

    std::size_t Size() const override { return size_; }
    bool Read(void* out, std::size_t length) override {
        if (length > size_ || (out == nullptr && length != 0)) {
            return false;
        }
        if (length != 0) {
            std::memcpy(out, mapping_.base() + kHeaderSize, length);
        }
        return true;
    }
    bool Write(const void* data, std::size_t length) override {
        if (length > size_ || (data == nullptr && length != 0)) {
            return false;
        }
        if (length != 0) {
            std::memcpy(mapping_.base() + kHeaderSize, data, length);
        }
        return true;
    }

  private:
    std::unique_ptr<ObjectFile> file_;
    Mapping mapping_;
    std::size_t size_;
};

void SetResult(CreateResult* result, CreateResult value) {
    if (result) {
        *result = value;
    }
}

// Opens `path` as a folder of this user only, creating it when missing.
int OpenPrivateFolder(const std::string& path) {
    if (path.empty() || (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)) {
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string PosixNamedObjects::DefaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        struct stat st;
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
            return std::string(runtime) + "/zrx-objects";
        }
    }
    return "/tmp/zrx-objects-" + std::to_string(::geteuid());
}

std::string PosixNamedObjects::FileNameFor(const std::string& name) {
    if (name.empty()) {
        return {};
    }
    // Printable ASCII stays readable; '/', '%' and every other byte become %XX. The prefix
    // keeps the names "." and ".." and the folder's own ".lock" out of reach.
    std::string out = "o-";
    for (unsigned char c : name) {
        if (c > 0x20 && c < 0x7F && c != '/' && c != '%') {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
            out += escaped;
        }
        if (out.size() > kMaxFileName) {
            return {};
        }
    }
    return out;
}

PosixNamedObjects::PosixNamedObjects() : PosixNamedObjects(DefaultFolder()) {}

PosixNamedObjects::PosixNamedObjects(std::string folder) : path_(std::move(folder)) {}

PosixNamedObjects::~PosixNamedObjects() = default;

std::shared_ptr<PosixNamedObjects::Folder> PosixNamedObjects::GetFolder() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!folder_) {
        int fd = OpenPrivateFolder(path_);
        if (fd >= 0) {
            folder_ = std::make_shared<Folder>();
            folder_->fd = fd;
        }
    }
    return folder_;  // null when the folder cannot be used: tried again next time
}

std::unique_ptr<NamedMutex> PosixNamedObjects::OpenOrCreateMutex(const std::string& name,
                                                                 bool /*initiallyOwned*/,
                                                                 CreateResult* result) {
    Opened opened;
    if (!OpenObject(GetFolder(), name, FreshHeader(Kind::Mutex), &opened)) {
        SetResult(result, opened.otherKind ? CreateResult::AlreadyExisted : CreateResult::Failed);
        return nullptr;
    }
    SetResult(result, opened.created ? CreateResult::Created : CreateResult::AlreadyExisted);
    return std::make_unique<PosixMutex>(std::move(opened.file));
}

bool PosixNamedObjects::MutexExists(const std::string& name) {
    std::shared_ptr<Folder> folder = GetFolder();
    std::string fileName = FileNameFor(name);
    if (!folder || fileName.empty()) {
        return false;
    }
    FolderLock lock(*folder);
    if (!lock.Held()) {
        return false;
    }
    int fd = Retrying(
        [&] { return ::openat(folder->fd, fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); });
    if (fd < 0) {
        return false;
    }
    bool exists = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        UnlinkIfUnheld(*folder, fileName, fd);  // a leftover: tidy it away
    } else if (errno == EWOULDBLOCK) {
        Header header;
        exists = ReadHeader(fd, &header) && header.magic == kMagic &&
                 header.kind == static_cast<std::uint32_t>(Kind::Mutex);
    }
    ::close(fd);
    return exists;
}

std::unique_ptr<NamedEvent> PosixNamedObjects::OpenOrCreateEvent(const std::string& name,
                                                                 bool manualReset,
                                                                 bool initialState) {
    Header fresh = FreshHeader(Kind::Event);
    fresh.manualReset = manualReset ? 1 : 0;
    fresh.state = initialState ? 1 : 0;
    Opened opened;
    if (!OpenObject(GetFolder(), name, fresh, &opened)) {
        return nullptr;
    }
    // An existing event keeps the kind of reset it was made with.
    auto event = std::make_unique<PosixEvent>(std::move(opened.file), opened.header.manualReset);
    if (!event->Map()) {
        return nullptr;
    }
    return event;
}

std::unique_ptr<NamedEvent> PosixNamedObjects::CreateLocalEvent(bool manualReset,
                                                                bool initialState) {
    return std::make_unique<PosixEvent>(manualReset, initialState);
}

WaitResult PosixNamedObjects::WaitAny(const std::vector<NamedEvent*>& events, int timeoutMs,
                                      std::size_t* which) {
    std::vector<PosixEvent*> own;
    for (NamedEvent* event : events) {
        auto* posix = dynamic_cast<PosixEvent*>(event);
        if (posix == nullptr) {
            return WaitResult::Failed;
        }
        own.push_back(posix);
    }
    if (own.empty() || own.size() > kMaxWaitEvents || which == nullptr) {
        return WaitResult::Failed;
    }
    return PosixEvent::WaitFor(own, timeoutMs, which);
}

std::unique_ptr<SharedBlock> PosixNamedObjects::OpenOrCreateSharedBlock(const std::string& name,
                                                                        std::size_t size,
                                                                        CreateResult* result) {
    SetResult(result, CreateResult::Failed);
    if (size == 0) {
        return nullptr;
    }
    Header fresh = FreshHeader(Kind::Block);
    fresh.blockSize = size;
    Opened opened;
    if (!OpenObject(GetFolder(), name, fresh, &opened) ||
        opened.header.blockSize > SIZE_MAX - kHeaderSize) {
        return nullptr;
    }
    // An existing block keeps the size it was made with.
    auto block = std::make_unique<PosixBlock>(std::move(opened.file),
                                              static_cast<std::size_t>(opened.header.blockSize));
    if (!block->Map()) {
        return nullptr;
    }
    SetResult(result, opened.created ? CreateResult::Created : CreateResult::AlreadyExisted);
    return block;
}

}  // namespace zrx
