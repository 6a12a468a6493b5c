#include "Keyring.h"

#include "Errors.h"

#include <qt6keychain/keychain.h>

namespace {

Keyring::Result resultOf(const QKeychain::Job& job)
{
    switch (job.error()) {
    case QKeychain::NoError:
        return {};
    case QKeychain::EntryNotFound:
        return {Keyring::Outcome::NotFound, job.errorString()};
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::CouldNotDeleteEntry:
        return {Keyring::Outcome::Refused, job.errorString()};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        // Without a session bus, or with nobody owning the Secret Service's name on it, the
        // Linux backend reports OtherError; the caller's remedy is the same as for no backend.
        break;
    }
    return {Keyring::Outcome::NoKeyring, job.errorString()};
}

// Starts the job, which deletes itself once it has reported.
template <typename Job, typename Report>
void run(Job* job, const QString& key, const QObject* context, Report report)
{
    // A keyring that cannot be reached never sends the password to a plain-text file instead.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [report = std::move(report)](QKeychain::Job* finished) {
                         guarded([&] { report(*static_cast<Job*>(finished)); });
                     });
    job->start();
}

} // namespace

namespace Keyring {

QString serviceName()
{
    return QStringLiteral("Vesk");
}

QString saslKey(const QString& host, const QString& account)
{
    return QStringLiteral("sasl/%1/%2").arg(host, account);
}

QString serverPasswordKey(const QString& host)
{
    return QStringLiteral("pass/") + host.toLower();
}

QString proxyKey(const QString& host, const QString& user)
{
    return QStringLiteral("proxy/%1/%2").arg(host, user);
}

void store(const QString& key, const QString& password, const QObject* context, Finished finished)
{
    auto* job = new QKeychain::WritePasswordJob(serviceName());
    job->setTextData(password);
    run(job, key, context,
        [finished = std::move(finished)](const QKeychain::WritePasswordJob& done) {
            finished(resultOf(done));
        });
}

void load(const QString& key, const QObject* context, Loaded loaded)
{
    run(new QKeychain::ReadPasswordJob(serviceName()), key, context,
        [loaded = std::move(loaded)](const QKeychain::ReadPasswordJob& done) {
            const Result result = resultOf(done);
            loaded(result, result.ok() ? std::optional(done.textData()) : std::nullopt);
        });
}

void remove(const QString& key, const QObject* context, Finished finished)
{
    run(new QKeychain::DeletePasswordJob(serviceName()), key, context,
        [finished = std::move(finished)](const QKeychain::DeletePasswordJob& done) {
            const Result result = resultOf(done);
            finished(result.outcome == Outcome::NotFound ? Result{} : result);
        });
}

} // namespace Keyring
