#include "platform/NamedObjectUsers.h"

#include "platform/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <memory>
#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Byte 0 of the file guards joining and leaving; byte 1 + n is place n.
constexpr off_t kGuard = 0;
constexpr off_t kFirstPlace = 1;

// An open-file-description lock: it belongs to this opening of the file,
// so two openings in one process exclude each other as two processes do.
bool LockRange(int fd, short type, off_t start, off_t length, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    int rc = 0;
    while ((rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

// Holds the guard for a scope.
class Guard {
public:
    explicit Guard(int fd) : m_fd(fd), m_held(LockRange(fd, F_WRLCK, kGuard, 1, true)) {}
    ~Guard()
    {
        if (m_held)
            LockRange(m_fd, F_UNLCK, kGuard, 1, false);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool Held() const { return m_held; }

private:
    int m_fd;
    bool m_held;
};

}  // namespace

NamedObjectUsers::NamedObjectUsers(QString lockPath, std::function<void()> remove)
    : m_lockPath(std::move(lockPath)), m_remove(std::move(remove))
{
}

NamedObjectUsers::~NamedObjectUsers()
{
    Leave();
}

bool NamedObjectUsers::AnyOtherIn() const
{
    // Whether a lock of another opening covers any place; this opening's own
    // place never conflicts with itself.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kFirstPlace;
    probe.l_len = kPlaces;
    if (::fcntl(m_fd, F_OFD_GETLK, &probe) != 0)
        return true;  // unknown: removing nothing is the safe answer
    return probe.l_type != F_UNLCK;
}

bool NamedObjectUsers::Join()
{
    if (IsJoined())
        return true;
    const QByteArray path = QFile::encodeName(m_lockPath);
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        DebugLog(QStringLiteral("The users of the named objects cannot be counted: %1 cannot be opened (errno %2)")
                     .arg(m_lockPath)
                     .arg(errno));
        return false;
    }
    const Guard guard(m_fd);
    if (guard.Held()) {
        if (!AnyOtherIn() && m_remove)
            m_remove();
        for (int place = 0; place < kPlaces; ++place) {
            if (LockRange(m_fd, F_WRLCK, kFirstPlace + place, 1, false)) {
                m_place = place;
                return true;
            }
        }
    }
    DebugLog(QStringLiteral("The users of the named objects cannot be counted: no place in %1").arg(m_lockPath));
    ::close(m_fd);
    m_fd = -1;
    return false;
}

void NamedObjectUsers::Leave()
{
    if (!IsJoined())
        return;
    {
        const Guard guard(m_fd);
        LockRange(m_fd, F_UNLCK, kFirstPlace + m_place, 1, false);
        if (guard.Held() && !AnyOtherIn() && m_remove)
            m_remove();
    }
    // Closing the last descriptor of the opening drops whatever it still holds.
    ::close(m_fd);
    m_fd = -1;
    m_place = -1;
}

namespace {

struct ProgramUsers {
    std::mutex lock;
    QString testPath;
    std::function<void()> remove;
    std::unique_ptr<NamedObjectUsers> users;
};

ProgramUsers& Program()
{
    static ProgramUsers program;
    return program;
}

QString DefaultLockPath()
{
    // The named objects belong to the machine and this user; so does the
    // runtime folder, which the system empties at log-out.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/farview-named-objects.lock");
}

}  // namespace

void SetProgramNamedObjects(std::function<void()> remove)
{
    std::lock_guard lock(Program().lock);
    Program().remove = std::move(remove);
}

int UseNamedObjects()
{
    ProgramUsers& program = Program();
    std::lock_guard lock(program.lock);
    if (!program.users) {
        const QString path = program.testPath.isEmpty() ? DefaultLockPath() : program.testPath;
        program.users = std::make_unique<NamedObjectUsers>(path, [&program] {
            if (program.remove)
                program.remove();
        });
        program.users->Join();
    }
    return program.users->Place();
}

void LeaveNamedObjects()
{
    ProgramUsers& program = Program();
    std::lock_guard lock(program.lock);
    if (program.users)
        program.users->Leave();
}

int NamedObjectsPlace()
{
    ProgramUsers& program = Program();
    std::lock_guard lock(program.lock);
    return program.users ? program.users->Place() : -1;
}

void SetNamedObjectsLockPathForTesting(const QString& path)
{
    ProgramUsers& program = Program();
    std::lock_guard lock(program.lock);
    program.users.reset();
    program.testPath = path;
}

}  // namespace platform
