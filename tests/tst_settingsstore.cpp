/*
 * Checks that a settings store keeps its sections and values intact in one file through odd text,
 * hand edits, damage, failed writes and use by several processes. Each test, and each row of a
 * data-driven one, works on a new TemporarySettings made by init, and a SettingsError is turned
 * into plain text by errorOf so that it can be compared. Where a second process is needed,
 * startPeer runs this same binary with "--peer", and main hands that run to runAsPeer instead of
 * the tests. The peer finds the same settings through an environment variable and carries out one
 * command. Its output, or the way it ended, tells the test what happened.
 */
#include "TestEnvironment.h"

#include "platform/Errors.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <vector>

namespace {

const QString user = QStringLiteral("User");

// Makes missing parent folders first, since a new test may not have them yet. A failed QVERIFY
// marks the test as failed but returns only from this helper, so the calling test still runs on.
// The file is closed, and so flushed, on return.
void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// Empty text means the operation did not throw, so comparing with QString() asserts success. Only
// SettingsError is caught; an exception of another type passes through to the caller.
QString errorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const SettingsError& error) {
        return error.message();
    }
    return {};
}

// For as long as it lives, this process can make no file any bigger: every write of the settings
// fails, while the file stays readable. Unlike a read-only folder, this stops root too.
class NoFileGrowth {
public:
    NoFileGrowth()
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // Only the soft limit drops to 0. The hard limit stays as it was, because a process
        // without privileges may not raise it again and the destructor could then not restore the
        // old state.
        rlimit none = saved;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
        // Writes then fail with EFBIG instead of ending the process.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    // The limit goes back before the signal handler does, so there is no moment when a write could
    // raise SIGXFSZ with its default, fatal action in place.
    ~NoFileGrowth()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    // A copy would restore the limit and the handler twice, the first time while the other object
    // is still meant to block writes.
    NoFileGrowth(const NoFileGrowth&) = delete;
    NoFileGrowth& operator=(const NoFileGrowth&) = delete;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

} // namespace

class SettingsStoreTest : public QObject {
    Q_OBJECT

private slots:
    // QTest calls init before each test function and each data row, and cleanup after it, so
    // nothing stored by one row reaches the next.
    void init() { settings = std::make_unique<TemporarySettings>(); }
    void cleanup() { settings.reset(); }

    void fileLivesUnderTheKeyPath()
    {
        // Only the last two parts of the path are compared, the file name and the folder right
        // above it, as the rest depends on the temporary location.
        QCOMPARE(QFileInfo(SettingsStore().fileName()).fileName(), QStringLiteral("Pelloran.conf"));
        QCOMPARE(QFileInfo(SettingsStore().fileName()).dir().dirName(), QStringLiteral("Halvorn"));
    }

    void missingGivesTheDefault()
    {
        // Covers both ways a value can be absent: first the section itself is missing, then the
        // section exists through Nick2 but holds no Nick1. The defaults differ, "." and "anon", so
        // the second answer cannot be a remembered first one.
        SettingsStore store;
        QCOMPARE(store.ReadSetting(user, QStringLiteral("Nick1"), QStringLiteral(".")),
                 QStringLiteral("."));
        store.WriteSetting(user, QStringLiteral("Nick2"), QStringLiteral("bob"));
        // The section exists now, the value still does not.
        QCOMPARE(store.ReadSetting(user, QStringLiteral("Nick1"), QStringLiteral("anon")),
                 QStringLiteral("anon"));
    }

    // Apart from the plain row, these are texts an INI file could change on the way: a bare comma
    // splits a value into a list, outer blanks are trimmed, a leading @ marks a typed value and a
    // semicolon starts a comment.
    void roundTrips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("alice");
        // The reader passes "anon" as its default, so a stored empty text that was mistaken for a
        // missing value would come back as "anon" and fail.
        QTest::newRow("empty text is not the default") << QString();
        QTest::newRow("blanks kept") << QStringLiteral("  two words  ");
        QTest::newRow("comma") << QStringLiteral("Joe, Smith");
        QTest::newRow("looks like a type") << QStringLiteral("@ByteArray(x)");
        QTest::newRow("non-latin") << QStringLiteral("Ærøskøbing ☕");
        QTest::newRow("semicolon and equals") << QStringLiteral("a=b;c");
    }

    void roundTrips()
    {
        QFETCH(QString, text);
        // The writer is still alive when the second store reads, so the value must reach the file
        // during WriteSetting and not only when the writer is destroyed.
        SettingsStore writer;
        writer.WriteSetting(user, QStringLiteral("Username"), text);
        // A second store sees the write at once.
        const QString read =
            SettingsStore().ReadSetting(user, QStringLiteral("Username"), QStringLiteral("anon"));
        QCOMPARE(read, text);
    }

    // Each row is a line as a person might type it below [User]. Rows with an error expect empty
    // text as well, because a read that throws never assigns its result.
    void handEditedValues_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("text") << QByteArray("Nick1=bob") << QStringLiteral("bob") << QString();
        QTest::newRow("empty") << QByteArray("Nick1=") << QString() << QString();
        QTest::newRow("byte array") << QByteArray("Nick1=@ByteArray(bob)") << QString()
                                    << QStringLiteral("Invalid data type for 'Nick1'");
        // Empty data counts as empty text, whatever its type; the row above, with bob inside the
        // same type, is refused.
        QTest::newRow("empty byte array")
            << QByteArray("Nick1=@ByteArray()") << QString() << QString();
        // Without quotes the comma makes QSettings return a list of two strings, not one text. The
        // store refuses it rather than joining the parts or picking one.
        QTest::newRow("list") << QByteArray("Nick1=a, b") << QString()
                              << QStringLiteral("Invalid data type for 'Nick1'");
        // The doubled backslashes put the escapes into the file as text, and it is QSettings that
        // decodes them when it reads the line.
        QTest::newRow("number variant")
            << QByteArray("Nick1=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)") << QString()
            << QStringLiteral("Invalid data type for 'Nick1'");
    }

    void handEditedValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, text);
        QFETCH(QString, error);
        writeFile(settings->file(), "[User]\n" + line + "\n");
        // Stays null unless ReadSetting returns, so the last comparison also shows that a refused
        // value yields no partial text.
        QString read;
        QCOMPARE(errorOf([&] {
                     read = SettingsStore().ReadSetting(user, QStringLiteral("Nick1"),
                                                        QStringLiteral("."));
                 }),
                 error);
        QCOMPARE(read, text);
    }

    // Every row holds 0=irc:6667 below [Servers], the one entry that corruptFiles expects to be
    // readable whatever the damage around it.
    void corruptFiles_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // The length has to be given because the data contains a zero byte, where a constructor
        // taking only the pointer would stop, after 6 bytes. The 48 covers the whole text up to
        // and including the last newline, so it must change along with the literal.
        QTest::newRow("binary garbage")
            << QByteArray("[User\n\x00\xff\xfe=\n[[[]]]\nNick1\n=x\n[Servers]\n0=irc:6667\n", 48);
        QTest::newRow("truncated in a value") << QByteArray("[Servers]\n0=irc:6667\n1=irc.exa");
        QTest::newRow("truncated in a section") << QByteArray("[Servers]\n0=irc:6667\n[Us");
        QTest::newRow("unbalanced quotes") << QByteArray("[Servers]\n0=irc:6667\n1=\"open\n");
        QTest::newRow("bad variant")
            << QByteArray("[Servers]\n0=irc:6667\n[User]\nNick1=@Variant(\\xff)\n");
    }

    // A damaged file never crashes the client: reads give what can be read, and a write either
    // goes through or fails with the store's error, leaving the file exactly as it was.
    void corruptFiles()
    {
        QFETCH(QByteArray, contents);
        writeFile(settings->file(), contents);
        SettingsStore store;
        // value(0) gives an empty string when the list is empty, so a lost entry shows up as a
        // failed comparison and not as an out-of-range access.
        QCOMPARE(store.readList(QStringLiteral("Servers")).value(0), QStringLiteral("irc:6667"));
        // The result is dropped on purpose: a value, the default or a SettingsError are all
        // acceptable here. The call matters because the write after it must cope with whatever
        // state the read left in the store.
        errorOf([&] { store.ReadSetting(user, QStringLiteral("Nick1"), QString()); });
        const QString error = errorOf(
            [&] { store.WriteSetting(user, QStringLiteral("Nick2"), QStringLiteral("bob")); });
        if (error.isEmpty())
            QCOMPARE(store.ReadSetting(user, QStringLiteral("Nick2"), QString()),
                     QStringLiteral("bob"));
        else
            QCOMPARE(contentsOf(settings->file()), contents);
    }

    void numberedLists()
    {
        SettingsStore store;
        const QString channels = QStringLiteral("Channels");
        QCOMPARE(store.readList(channels), QStringList());
        // Entries are stored under their index as the name, so writing 0, 1 and 3 leaves a hole at
        // 2.
        store.WriteSetting(channels, QStringLiteral("0"), QStringLiteral("#a"));
        store.WriteSetting(channels, QStringLiteral("1"), QString());
        store.WriteSetting(channels, QStringLiteral("3"), QStringLiteral("#d"));
        // The gap at 2 ends the list; an empty entry does not.
        QCOMPARE(store.readList(channels), (QStringList{QStringLiteral("#a"), QString()}));
        // Appending takes the first free number, here 2, and returns it. That closes the hole, so
        // the "#d" stored earlier at 3 becomes reachable and the list grows from 2 entries to 4.
        QCOMPARE(store.appendToList(channels, QStringLiteral("#c")), 2);
        QCOMPARE(store.readList(channels).size(), 4);
        // A stored "." ends a list just as a missing number does. With it at 1 only entry 0 is
        // left, although 2 and 3 still have values.
        store.WriteSetting(channels, QStringLiteral("1"), QStringLiteral("."));
        QCOMPARE(store.readList(channels), QStringList{QStringLiteral("#a")});
    }

    void rewriteLeavesHigherValuesUnreachable()
    {
        SettingsStore store;
        const QString servers = QStringLiteral("Servers");
        // Five entries fill 0 to 4. The rewrite with three fills 0 to 2 and puts the end mark "."
        // at 3, while 4 keeps "e:5" and is merely out of reach. Rewriting with an empty list puts
        // the mark at 0.
        store.rewriteList(servers,
                          {QStringLiteral("a:1"), QStringLiteral("b:2"), QStringLiteral("c:3"),
                           QStringLiteral("d:4"), QStringLiteral("e:5")});
        store.rewriteList(servers,
                          {QStringLiteral("x:1"), QStringLiteral("y:2"), QStringLiteral("z:3")});
        QCOMPARE(store.readList(servers), (QStringList{QStringLiteral("x:1"), QStringLiteral("y:2"),
                                                       QStringLiteral("z:3")}));
        QCOMPARE(store.ReadSetting(servers, QStringLiteral("3"), QString()), QStringLiteral("."));
        QCOMPARE(store.ReadSetting(servers, QStringLiteral("4"), QString()), QStringLiteral("e:5"));
        store.rewriteList(servers, {});
        QCOMPARE(store.ReadSetting(servers, QStringLiteral("0"), QString()), QStringLiteral("."));
        QCOMPARE(store.readList(servers), QStringList());
    }

    // Another process's writes are seen at once, and ours by it.
    void secondProcessSharesTheStore()
    {
        SettingsStore store;
        store.WriteSetting(user, QStringLiteral("Nick1"), QStringLiteral("first"));
        QCOMPARE(store.ReadSetting(user, QStringLiteral("Nick1"), QString()),
                 QStringLiteral("first"));

        // A peer that writes prints nothing when it succeeds, so empty output is the sign of
        // success.
        QCOMPARE(runPeer({QStringLiteral("write"), user, QStringLiteral("Nick1"),
                          QStringLiteral("from the other process")}),
                 QString());
        // The same store object read "first" a moment ago, so it has to look at the file again
        // instead of answering from memory.
        QCOMPARE(store.ReadSetting(user, QStringLiteral("Nick1"), QString()),
                 QStringLiteral("from the other process"));

        store.WriteSetting(user, QStringLiteral("Nick2"), QStringLiteral("ours"));
        QCOMPARE(runPeer({QStringLiteral("read"), user, QStringLiteral("Nick2")}),
                 QStringLiteral("ours"));
    }

    // The configuration folder cannot be reached (here its place is taken by a file, which stops
    // root as well as anyone): the error names the section, the file and why, and nothing stored
    // is lost.
    void unwritableFolderLosesNothing()
    {
        SettingsStore store;
        store.WriteSetting(user, QStringLiteral("Nick1"), QStringLiteral("kept"));
        // The raw bytes are kept, to show later that the failed writes changed nothing at all in
        // the file, not even its layout.
        const QByteArray before = contentsOf(settings->file());

        const QString folder = QFileInfo(settings->file()).absolutePath();
        const QString moved = folder + QStringLiteral(".away");
        QVERIFY(QDir().rename(folder, moved));
        // Creates a plain file at the very path the folder had, so any attempt to open or make
        // something below it fails.
        writeFile(folder, "not a folder");

        QCOMPARE(errorOf([&] {
                     store.WriteSetting(user, QStringLiteral("Nick1"), QStringLiteral("lost"));
                 }),
                 QStringLiteral(
                     "Failed to create section [User]\n\n%1: its folder is a file, not a folder")
                     .arg(settings->file()));
        // Repeats the failure with a section that was never stored, so that a leftover of it would
        // be noticed at the end as a non-empty Channels list.
        QCOMPARE(
            errorOf([&] {
                store.WriteSetting(QStringLiteral("Channels"), QStringLiteral("0"),
                                   QStringLiteral("#x"));
            }),
            QStringLiteral("Failed to create section [Channels]\n\n%1: its folder is a file, not a "
                           "folder")
                .arg(settings->file()));

        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(moved, folder));
        QCOMPARE(contentsOf(settings->file()), before);
        QCOMPARE(store.ReadSetting(user, QStringLiteral("Nick1"), QString()),
                 QStringLiteral("kept"));
        // The failed writes do not come back with the next one that succeeds.
        store.WriteSetting(user, QStringLiteral("Nick2"), QStringLiteral("later"));
        // A store that still held the refused change would have flushed it together with Nick2,
        // and Nick1 would now read "lost".
        QCOMPARE(store.ReadSetting(user, QStringLiteral("Nick1"), QString()),
                 QStringLiteral("kept"));
        QCOMPARE(store.readList(QStringLiteral("Channels")), QStringList());
    }

    void failedChangeNeverComesBack_data()
    {
        QTest::addColumn<bool>("removing");
        QTest::newRow("write") << false;
        QTest::newRow("remove") << true;
    }

    // A change that could not be written is gone for good: it is not written later, with a read
    // or another write, over what another process stored meanwhile.
    void failedChangeNeverComesBack()
    {
        QFETCH(bool, removing);
        SettingsStore store;
        store.WriteSetting(user, QStringLiteral("Nick1"), QStringLiteral("alice"));
        {
            // The limit belongs to the process and is inherited by children, as is the ignored
            // signal. This block therefore ends before the first peer starts; inside it the peer
            // could not write either.
            const NoFileGrowth diskTakesNothing;
            QVERIFY(!errorOf([&] {
                         if (removing)
                             store.removeSetting(user, QStringLiteral("Nick1"));
                         else
                             store.WriteSetting(user, QStringLiteral("Nick1"),
                                                QStringLiteral("bob"));
                     }).isEmpty());
        }
        // Asked of another process, because that answer comes from the file and cannot be coloured
        // by what this store holds in memory.
        QCOMPARE(runPeer({QStringLiteral("read"), user, QStringLiteral("Nick1")}),
                 QStringLiteral("alice"));
        QCOMPARE(runPeer({QStringLiteral("write"), user, QStringLiteral("Nick1"),
                          QStringLiteral("carol")}),
                 QString());
        // First chance for the failed change to return: were it still pending, this read could
        // bring back "bob", or nothing in the remove row, in place of "carol".
        QCOMPARE(store.ReadSetting(user, QStringLiteral("Nick1"), QString()),
                 QStringLiteral("carol"));
        // Second chance: a write to another name makes the store save again. The peer then
        // confirms that "carol" is still what the file holds.
        store.WriteSetting(user, QStringLiteral("Nick2"), QStringLiteral("later"));
        QCOMPARE(runPeer({QStringLiteral("read"), user, QStringLiteral("Nick1")}),
                 QStringLiteral("carol"));
    }

    void fileReplacedByAFolder()
    {
        // mkpath makes every part of the path a folder, the last one included, so a folder now
        // sits where the settings file belongs.
        QVERIFY(QDir().mkpath(settings->file()));
        SettingsStore store;
        // Reading treats the folder like a missing file and gives the default; only writing
        // reports an error.
        QCOMPARE(store.ReadSetting(user, QStringLiteral("Nick1"), QStringLiteral(".")),
                 QStringLiteral("."));
        QCOMPARE(errorOf([&] {
                     store.WriteSetting(user, QStringLiteral("Nick1"), QStringLiteral("x"));
                 }),
                 QStringLiteral("Failed to create section [User]\n\n%1: it is a folder, not a file")
                     .arg(settings->file()));
    }

    // The first column picks what failuresSayWhereAndWhy blocks. The messages also show how far
    // the write got: without a usable folder it fails at the section, while with a read-only file
    // or folder it fails at the value.
    void failuresSayWhereAndWhy_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<QString>("error"); // %1 is the settings file
        QTest::newRow("folder cannot be made")
            << QStringLiteral("parent folder")
            << QStringLiteral(
                   "Failed to create section [User]\n\n%1: its folder is missing and cannot be "
                   "made");
        QTest::newRow("read-only file")
            << QStringLiteral("file")
            << QStringLiteral("Failed to set data for 'Nick1'\n\n%1: the file is read-only");
        QTest::newRow("read-only folder")
            << QStringLiteral("folder")
            << QStringLiteral("Failed to set data for 'Nick1'\n\n%1: the folder is read-only");
    }

    void failuresSayWhereAndWhy()
    {
        QFETCH(QString, blocked);
        QFETCH(QString, error);
        // Written before anything is blocked, so the settings file and its folder exist and there
        // is a value that could be lost.
        SettingsStore().WriteSetting(user, QStringLiteral("Nick1"), QStringLiteral("kept"));
        const QString folder = QFileInfo(settings->file()).absolutePath();
        if (blocked == QLatin1String("parent folder")) {
            // The settings move to a folder below a file, where no folder can ever be made.
            writeFile(settings->folder() + QStringLiteral("/plain"), "a file");
            // QSettings applies a new path only to objects created afterwards, which is why this
            // test makes a new SettingsStore for each step instead of keeping one.
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                               settings->folder() + QStringLiteral("/plain/config"));
        } else {
            if (geteuid() == 0)
                QSKIP("Permissions do not stop root");
            const QString path = blocked == QLatin1String("file") ? settings->file() : folder;
            // The execute bit keeps a folder searchable, so the file in it can still be read and
            // compared; only writing is taken away.
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
        }
        // Asked for after the block is in place, since in the "parent folder" row the settings
        // file now has a different path from settings->file().
        const QString file = SettingsStore().fileName();
        const QByteArray before = contentsOf(file);

        QCOMPARE(errorOf([] {
                     SettingsStore().WriteSetting(user, QStringLiteral("Nick1"),
                                                  QStringLiteral("lost"));
                 }),
                 error.arg(file));
        QCOMPARE(contentsOf(file), before);
        // Gives write permission back, as files cannot be deleted from a read-only folder and the
        // temporary settings have to be removed afterwards.
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Several processes adding to one list at once each get numbers of their own.
    void processesAppendingAtOnceLoseNothing()
    {
        constexpr int peers = 4;
        constexpr int entriesEach = 10;
        std::vector<std::unique_ptr<QProcess>> running;
        // All peers are started before any is waited for, so that their appends overlap. Peer 0
        // adds "#p0-0" to "#p0-9", peer 3 "#p3-0" to "#p3-9", which makes all 40 texts distinct.
        for (int peer = 0; peer < peers; ++peer) {
            running.push_back(
                startPeer({QStringLiteral("append"), QStringLiteral("Channels"),
                           QStringLiteral("#p%1-").arg(peer), QString::number(entriesEach)}));
        }
        for (const auto& process : running)
            QVERIFY(process->waitForFinished(30000));
        // The list ends at the first gap, so a size of 40 also proves that the numbers run from 0
        // to 39 without a hole. Had two processes taken the same number, one entry would have
        // overwritten the other and the size would fall short.
        QStringList stored = SettingsStore().readList(QStringLiteral("Channels"));
        QCOMPARE(stored.size(), peers * entriesEach);
        // Rules out an entry stored twice making up for one that was lost.
        stored.removeDuplicates();
        QCOMPARE(stored.size(), peers * entriesEach);
    }

    // A process killed right after a write has its value on disk, and the file stays whole.
    void writeSurvivesAKilledProcess()
    {
        SettingsStore().WriteSetting(user, QStringLiteral("Nick2"), QStringLiteral("before"));
        auto peer = startPeer({QStringLiteral("write-and-die"), user, QStringLiteral("Nick1"),
                               QStringLiteral("durable")});
        QVERIFY(peer->waitForFinished(30000));
        // Confirms that the peer did not exit normally, so no orderly shutdown can have saved the
        // value for it.
        QCOMPARE(peer->exitStatus(), QProcess::CrashExit);
        SettingsStore store;
        QCOMPARE(store.ReadSetting(user, QStringLiteral("Nick1"), QString()),
                 QStringLiteral("durable"));
        // The value stored before the peer ran must survive too, which shows that the peer's write
        // kept the rest of the file.
        QCOMPARE(store.ReadSetting(user, QStringLiteral("Nick2"), QString()),
                 QStringLiteral("before"));
    }

private:
    // Returns without waiting for the peer to finish, which lets callers run several at once. The
    // caller owns the process and should wait for it, since destroying a QProcess kills one that
    // is still running.
    std::unique_ptr<QProcess> startPeer(const QStringList& arguments)
    {
        auto peer = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The path set through QSettings::setPath holds only inside this process, so the peer has
        // to be told the folder and set it for itself.
        environment.insert(QStringLiteral("VESK_TEST_SETTINGS_FOLDER"), settings->folder());
        peer->setProcessEnvironment(environment);
        peer->start(QCoreApplication::applicationFilePath(),
                    QStringList{QStringLiteral("--peer")} + arguments);
        return peer;
    }

    // Joins both output channels, so an error message from the peer spoils the comparison in the
    // test instead of going unseen. Outer blanks are trimmed, so values that start or end with
    // them cannot be checked this way.
    QString runPeer(const QStringList& arguments)
    {
        const auto peer = startPeer(arguments);
        if (!peer->waitForFinished(30000))
            return QStringLiteral("peer did not finish");
        return QString::fromUtf8(peer->readAllStandardOutput()).trimmed() +
               QString::fromUtf8(peer->readAllStandardError()).trimmed();
    }

    // Set only while a test runs, between init and cleanup; startPeer relies on it for the folder.
    std::unique_ptr<TemporarySettings> settings;
};

// The same binary doubles as the second process: "--peer write S N T" or "--peer read S N".
static int runAsPeer(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QString folder = qEnvironmentVariable("VESK_TEST_SETTINGS_FOLDER");
    // Must come before the store is made, or the store would use the real user's settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    const QStringList arguments = application.arguments();
    SettingsStore store;
    // Argument 0 is the program and 1 is "--peer", so the command is at 2 and its operands follow.
    // value() gives empty text for one that is missing.
    if (arguments.value(2) == QLatin1String("write")) {
        store.WriteSetting(arguments.value(3), arguments.value(4), arguments.value(5));
        return 0;
    }
    // SIGKILL cannot be caught, so no destructor runs and nothing held in memory is flushed. Only
    // what WriteSetting has already handed over is left to find.
    if (arguments.value(2) == QLatin1String("write-and-die")) {
        store.WriteSetting(arguments.value(3), arguments.value(4), arguments.value(5));
        ::raise(SIGKILL);
    }
    // Operand 4 is a prefix and 5 a count: "#p2-" with 10 appends "#p2-0" to "#p2-9", each in a
    // call of its own, so other processes can get in between.
    if (arguments.value(2) == QLatin1String("append")) {
        for (int i = 0; i < arguments.value(5).toInt(); ++i)
            store.appendToList(arguments.value(3), arguments.value(4) + QString::number(i));
        return 0;
    }
    // Any other command ends up here as a read. A missing value prints nothing, just like an empty
    // one.
    std::fputs(
        store.ReadSetting(arguments.value(3), arguments.value(4), QString()).toUtf8().constData(),
        stdout);
    return 0;
}

// Written by hand instead of using QTEST_MAIN, because a peer run must branch off before QTest
// parses the arguments and rejects "--peer" as an unknown option.
int main(int argc, char* argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--peer") == 0)
        return runAsPeer(argc, argv);
    // Has to exist before the tests run, as startPeer asks it for the path of this binary.
    QCoreApplication application(argc, argv);
    SettingsStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsstore.moc"
