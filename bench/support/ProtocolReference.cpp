#include "ProtocolReference.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ProtocolReference {

namespace {

// Runs work(client, i) for every i below count on `clients` threads, each with a client
// of its own; stops taking new items after the first failure.
Outcome runAll(const ProtocolAccount &account, int count, int clients,
               const std::function<bool(ProtocolClient &, int)> &work)
{
    std::atomic<int> nextItem{0};
    std::atomic<bool> failed{false};
    std::atomic<qint64> requests{0};
    std::mutex errorMutex;
    Outcome outcome;
    const auto serve = [&] {
        ProtocolClient client(account);
        for (int i = nextItem++; i < count && !failed; i = nextItem++) {
            if (!work(client, i)) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (!failed.exchange(true))
                    outcome.error = client.errorString();
            }
        }
        requests += client.requestCount();
    };
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> threads;
    for (int i = 0; i < qMax(1, clients); ++i)
        threads.emplace_back(serve);
    for (std::thread &thread : threads)
        thread.join();
    outcome.ms = clock.elapsed();
    outcome.ok = !failed;
    outcome.requests = requests;
    return outcome;
}

} // namespace

Outcome uploadAll(const ProtocolAccount &account, QList<Upload> &uploads, int clients)
{
    // Detached up front: the threads write into items of their own only.
    uploads.detach();
    return runAll(account, uploads.size(), clients, [&uploads](ProtocolClient &client, int i) {
        Upload &upload = uploads[i];
        return client.upload(upload.localPath, upload.folderId, &upload.stored);
    });
}

Outcome downloadAll(const ProtocolAccount &account, const QList<Download> &downloads, int clients)
{
    return runAll(account, downloads.size(), clients, [&downloads](ProtocolClient &client, int i) {
        return client.download(downloads.at(i).file, downloads.at(i).localPath);
    });
}

} // namespace ProtocolReference
