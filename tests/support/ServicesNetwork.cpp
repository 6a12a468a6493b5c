/*
 * Brings up inspircd and atheme-services as two child processes that link over a loopback port,
 * and registers accounts by talking to NickServ as an ordinary client. start() picks a link port
 * and hands it to launch(), which starts the server, writes the services' configuration from the
 * server's name, starts the services and polls with a probe client until both service nicknames
 * are online. A taken port leads to another attempt, and any other failure ends start(). Both
 * configurations are built from the same names, port and passwords, so a change to one side has to
 * be matched in the other.
 */
#include "ServicesNetwork.h"

#include "RawIrcClient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

namespace {

// Used twice in a row by launch(): for the probe's registration, and then for the link itself.
// Together they may take up to about 20 s.
constexpr int linkTimeoutMs = 10000;
// Likewise used for two waits, in registerAccount(): for the server's welcome and then for
// NickServ's answer.
constexpr int registrationTimeoutMs = 10000;
// Only a taken port uses up another attempt; other failures are not tried again.
constexpr int attempts = 3;

// Each side checks the password the other sends.
const QString passwordToServices = QStringLiteral("vesk-link-to-services");
// Named for the side that receives it: the services send this one, so it is recvpass in inspircd's
// link block and send_password in the services' uplink block. The other password is sendpass there
// and receive_password here.
const QString passwordToServer = QStringLiteral("vesk-link-to-server");

// Empty when the program is not on the PATH.
QString servicesBinary()
{
    return QStandardPaths::findExecutable(QStringLiteral("atheme-services"));
}

// Gives an empty string when the file cannot be opened, so error messages can include the output
// without a check.
QString readFile(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The services ask for chghost, cban and svshold when they link.
QString serverConfig(const QString& servicesName, quint16 linkPort)
{
    // Each arg() call fills every place its marker appears: %1, the services' name, stands in the
    // link, uline and sasl tags, and %2, the link port, in both bind and link. The name must equal
    // the one in the services' serverinfo block, or the server does not know who is linking.
    return QStringLiteral("<module name=\"cap\">\n"
                          "<module name=\"sasl\">\n"
                          "<module name=\"services_account\">\n"
                          "<module name=\"spanningtree\">\n"
                          "<module name=\"chghost\">\n"
                          "<module name=\"cban\">\n"
                          "<module name=\"svshold\">\n"
                          "<bind address=\"127.0.0.1\" port=\"%2\" type=\"servers\">\n"
                          "<link name=\"%1\" ipaddr=\"127.0.0.1\" port=\"%2\"\n"
                          "      allowmask=\"127.0.0.0/8\" sendpass=\"%3\" recvpass=\"%4\">\n"
                          "<uline server=\"%1\" silent=\"yes\">\n"
                          "<sasl target=\"%1\">\n")
        .arg(servicesName)
        .arg(linkPort)
        .arg(passwordToServices, passwordToServer);
}

} // namespace

// Runs before any member is destroyed, so both processes end while the temporary folder still
// exists.
ServicesNetwork::~ServicesNetwork()
{
    stop();
}

bool ServicesNetwork::available()
{
    return IrcServerProcess::available(IrcServerProcess::Kind::Inspircd) &&
           !servicesBinary().isEmpty();
}

// The port for clients, not the one for the link; 0 before a start and after stop().
quint16 ServicesNetwork::port() const
{
    return server ? server->port() : 0;
}

QString ServicesNetwork::serverName() const
{
    return server ? server->serverName() : QString();
}

bool ServicesNetwork::start()
{
    // Ends a network that is still running, so that start() can be called again. Accounts do not
    // survive this, since launch() removes the database.
    stop();
    error.clear();
    if (!available()) {
        error = QStringLiteral("inspircd or atheme-services is not installed");
        return false;
    }
    if (!dir.isValid()) {
        error = QStringLiteral("no temporary folder: ") + dir.errorString();
        return false;
    }
    // As with the client port, the link port may be taken between the probe and the bind.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Probed anew for each attempt, since the last one may have failed because its port was
        // taken.
        const quint16 linkPort = freeLoopbackPort();
        if (linkPort == 0) {
            error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        // launch() may return with one or both processes running, so each outcome but Ready is
        // followed by stop(). That leaves the error text alone, and the caller still gets the
        // reason.
        switch (launch(linkPort)) {
        case Launch::Ready:
            return true;
        case Launch::Failed:
            stop();
            return false;
        case Launch::PortTaken:
            stop();
            break;
        }
    }
    // Reached when all three attempts met a taken port; the error is then the server's message
    // from the last one.
    return false;
}

// The server goes first, because servicesConfig() asks it for its name and the services need a
// listening port to link to. On Ready both processes are left running; on the other results the
// caller has to clean up.
ServicesNetwork::Launch ServicesNetwork::launch(quint16 linkPort)
{
    IrcServerProcess::Options options;
    options.extraConfig = serverConfig(servicesName(), linkPort);
    server = std::make_unique<IrcServerProcess>(IrcServerProcess::Kind::Inspircd, options);
    if (!server->start()) {
        error = server->errorString();
        // The server's message is the only sign of a taken port. Just the server can meet one
        // here, as the services connect out to it.
        return error.contains(QStringLiteral("Address already in use")) ? Launch::PortTaken
                                                                        : Launch::Failed;
    }

    QFile config(dir.filePath(QStringLiteral("atheme.conf")));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        config.write(servicesConfig(linkPort).toUtf8()) < 0) {
        error = QStringLiteral("cannot write ") + config.fileName();
        return Launch::Failed;
    }
    // Closing writes out what is still buffered, so that the services read the whole file when
    // they start.
    config.close();
    // Its database starts empty on each launch.
    QFile::remove(dir.filePath(QStringLiteral("services.db")));

    // In the foreground, with its database, log and PID file in the folder.
    TestProcess::Launch run;
    run.program = servicesBinary();
    run.arguments = {QStringLiteral("-n"),
                     QStringLiteral("-c"),
                     config.fileName(),
                     QStringLiteral("-D"),
                     dir.path(),
                     QStringLiteral("-l"),
                     dir.filePath(QStringLiteral("atheme.log")),
                     QStringLiteral("-p"),
                     dir.filePath(QStringLiteral("atheme.pid"))};
    run.folder = dir.path();
    run.outputFile = dir.filePath(QStringLiteral("atheme.out"));
    if (!services.start(run)) {
        error = QStringLiteral("atheme-services ") + services.errorString();
        return Launch::Failed;
    }

    // The services are there once a client sees their users.
    RawIrcClient probe(server->port());
    // ISON is answered only for a registered client, so the welcome (001) is awaited first.
    // Without it the loop below is skipped and launch() fails with both outputs in the error.
    probe.registerAs("linkprobe");
    const bool probeRegistered = !probe.waitFor({"001"}, linkTimeoutMs).isEmpty();
    const QDeadlineTimer deadline(linkTimeoutMs);
    while (probeRegistered && !deadline.hasExpired()) {
        // Serves as the pause between two questions too, and reports a crash at once with the exit
        // code.
        if (services.exitedWithin(100)) {
            error = QStringLiteral("atheme-services exited with code %1. Its output:\n%2")
                        .arg(services.exitCode())
                        .arg(servicesOutput());
            return Launch::Failed;
        }
        // :irc.inspircd.test 303 linkprobe :NickServ SaslServ
        probe.send("ISON NickServ SaslServ");
        // ISON names only the nicknames that are online. While just NickServ is there the line
        // ends in ":NickServ", which does not match, and neither does the empty result of a
        // timeout; both lead to another round.
        const QByteArray online = probe.waitFor({"303"});
        if (online.endsWith(" :NickServ SaslServ"))
            return Launch::Ready;
    }
    // The two outputs go in through one arg() call, which fills both markers in a single pass: a
    // "%3" within the services' output is left as it is.
    error = QStringLiteral("the services did not link within %1 s. atheme-services said:\n%2\n"
                           "inspircd said:\n%3")
                .arg(linkTimeoutMs / 1000)
                .arg(servicesOutput(), server->output());
    return Launch::Failed;
}

// The services go before the server they are linked to, so they do not lose their uplink and try
// to reconnect. Harmless when nothing runs.
void ServicesNetwork::stop()
{
    services.stop();
    server.reset();
}

QString ServicesNetwork::servicesOutput() const
{
    return readFile(dir.filePath(QStringLiteral("atheme.out")));
}

// Needs a network that start() has brought up. NickServ registers the nickname that is speaking,
// which is why the client connects under the account's name; the connection ends with the call,
// and the account stays.
bool ServicesNetwork::registerAccount(const QString& account, const QString& password)
{
    error.clear();
    RawIrcClient client(port());
    client.registerAs(account.toUtf8());
    if (client.waitFor({"001"}, registrationTimeoutMs).isEmpty()) {
        error = QStringLiteral("%1 could not register with the server").arg(account);
        return false;
    }
    client.send("PRIVMSG NickServ :REGISTER " + password.toUtf8() + ' ' + account.toUtf8() +
                "@example.test");
    // :NickServ!NickServ@services.vesk.test NOTICE alice :^Balice^B is now registered to ...
    const QByteArray confirmation = account.toUtf8() + " is now registered to ";
    // One deadline for all notices together: each wait gets only the time that remains, so a
    // stream of unrelated notices cannot prolong it.
    const QDeadlineTimer deadline(registrationTimeoutMs);
    while (!deadline.hasExpired()) {
        // Bold marks (0x02) are removed first, as NickServ puts them around the name and they
        // would break the comparison below.
        const QByteArray notice =
            client.waitFor({"NOTICE"}, int(deadline.remainingTime())).replace('\x02', "");
        // Empty when the time is up, which leads to the message after the loop.
        if (notice.isEmpty())
            break;
        // A nickname that is an account already is greeted with a reminder to identify.
        if (!notice.startsWith(":NickServ!") || notice.contains(" :This nickname is registered."))
            continue;
        // The " :" ties the match to the start of the text: for the account ice, a notice that
        // "alice is now registered to" someone does not count.
        if (notice.contains(" :" + confirmation)) {
            client.send("QUIT");
            return true;
        }
        // Any other notice from NickServ is taken as a refusal, such as for a name already
        // registered, and its whole line becomes the error.
        error = QString::fromUtf8(notice);
        return false;
    }
    error = QStringLiteral("NickServ did not answer the registration of ") + account;
    return false;
}

// May be called only once the server object exists, as the uplink block must carry that server's
// name. The passwords are passed in the opposite order to serverConfig(), since what one side
// sends the other receives.
QString ServicesNetwork::servicesConfig(quint16 linkPort) const
{
    // No mail is sent, no log goes to a channel, and nothing is throttled.
    return QStringLiteral("loadmodule \"modules/protocol/inspircd\";\n"
                          "loadmodule \"modules/backend/opensex\";\n"
                          "loadmodule \"modules/crypto/pbkdf2v2\";\n"
                          "loadmodule \"modules/nickserv/main\";\n"
                          "loadmodule \"modules/nickserv/register\";\n"
                          "loadmodule \"modules/nickserv/identify\";\n"
                          "loadmodule \"modules/saslserv/main\";\n"
                          "loadmodule \"modules/saslserv/plain\";\n"
                          "serverinfo {\n"
                          "    name = \"%1\";\n"
                          "    desc = \"Vesk test services\";\n"
                          "    numeric = \"0VS\";\n"
                          "    recontime = 1;\n"
                          "    netname = \"TestNet\";\n"
                          "    hidehostsuffix = \"users.test\";\n"
                          "    adminname = \"Vesk tests\";\n"
                          "    adminemail = \"vesk@localhost\";\n"
                          "    registeremail = \"vesk@localhost\";\n"
                          "    auth = none;\n"
                          "    casemapping = rfc1459;\n"
                          "    loglevel = { error; info; admin; network; };\n"
                          "    maxlogins = 5;\n"
                          "    maxusers = 100;\n"
                          "    mdlimit = 30;\n"
                          "    emaillimit = 1000;\n"
                          "    emailtime = 300;\n"
                          "};\n"
                          "uplink \"%2\" {\n"
                          "    host = \"127.0.0.1\";\n"
                          "    port = %3;\n"
                          "    send_password = \"%4\";\n"
                          "    receive_password = \"%5\";\n"
                          "};\n"
                          "nickserv {\n"
                          "    nick = \"NickServ\";\n"
                          "    user = \"NickServ\";\n"
                          "    host = \"%1\";\n"
                          "    real = \"Nickname Services\";\n"
                          "    maxnicks = 5;\n"
                          "    expire = 30;\n"
                          "};\n"
                          "saslserv {\n"
                          "    nick = \"SaslServ\";\n"
                          "    user = \"SaslServ\";\n"
                          "    host = \"%1\";\n"
                          "    real = \"SASL Authentication Agent\";\n"
                          "};\n"
                          "general {\n"
                          "    commit_interval = 5;\n"
                          "    uplink_sendq_limit = 1048576;\n"
                          "    language = \"en\";\n"
                          "    flood_msgs = 0;\n"
                          "    ratelimit_uses = 0;\n"
                          "    ratelimit_period = 0;\n"
                          "};\n")
        .arg(servicesName(), server->serverName())
        .arg(linkPort)
        .arg(passwordToServer, passwordToServices);
}
