// Verifying and unpacking an update archive against tar unpacking the same archive, each in a
// child process of its own so its peak memory is its own. Archives of 10 and 100 MB show
// whether memory grows with the archive (it must not: both are streamed).
#include "host/platform/update/SafeArchiveExtractor.h"
#include "host/platform/update/UpdateSignature.h"
#include "tools/orvanta-sign/ReleaseSigner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct BenchArchive {
    QTemporaryDir dir;
    QString path;
    QByteArray publicKey;
    QByteArray signature;
};

// A tree of 1 MB files of random bytes (like compressed assets, so the archive is about as
// large as the tree), packed and signed as a release is.
const BenchArchive& benchArchive(int megabytes) {
    static std::map<int, std::unique_ptr<BenchArchive>> made;
    auto& slot = made[megabytes];
    if (slot) {
        return *slot;
    }
    slot = std::make_unique<BenchArchive>();
    const QString tree = slot->dir.path() + QStringLiteral("/tree");
    QDir().mkpath(tree + QStringLiteral("/bin"));
    std::mt19937_64 random(42);
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < megabytes; ++i) {
        auto* words = reinterpret_cast<std::uint64_t*>(block.data());
        for (int w = 0; w < block.size() / 8; ++w) {
            words[w] = random();
        }
        QFile file(tree + QStringLiteral("/bin/part%1").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(block);
    }
    slot->path = slot->dir.path() + QStringLiteral("/release.tar.gz");
    tools::ReleaseSigner::writeArchive(tree, slot->path);
    QDir(tree).removeRecursively();
    QByteArray secret(crypto_sign_SECRETKEYBYTES, '\0');
    slot->publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(slot->publicKey.data()),
                        reinterpret_cast<unsigned char*>(secret.data()));
    slot->signature = tools::ReleaseSigner::signFile(slot->path, secret);
    return *slot;
}

// Runs `work` in a child; answers its wall time and its peak resident memory (kB).
template <typename Work> std::pair<double, long> benchInChild(Work work) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {-1, -1};
    }
    return {seconds, usage.ru_maxrss};
}

template <typename Work> void benchRun(benchmark::State& state, Work work) {
    const BenchArchive& archive = benchArchive(static_cast<int>(state.range(0)));
    long peak = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        const auto [seconds, rss] = benchInChild([&] { return work(archive, out.path()); });
        if (seconds < 0) {
            state.SkipWithError("the child failed");
            return;
        }
        state.SetIterationTime(seconds);
        peak = std::max(peak, rss);
    }
    state.counters["peak_rss_MB"] = double(peak) / 1024.0;
    state.counters["archive_MB"] = double(QFile(archive.path).size()) / (1 << 20);
}

void BM_VerifyAndExtract(benchmark::State& state) {
    benchRun(state, [](const BenchArchive& archive, const QString& out) {
        return host::UpdateSignature::verifyFile(archive.path, archive.signature,
                                                 archive.publicKey) &&
               host::SafeArchiveExtractor::extract(archive.path, out).outcome ==
                   host::SafeArchiveExtractor::Outcome::extracted;
    });
}

void BM_TarExtract(benchmark::State& state) {
    benchRun(state, [](const BenchArchive& archive, const QString& out) {
        const QByteArray path = QFile::encodeName(archive.path);
        const QByteArray folder = QFile::encodeName(out);
        ::execlp("tar", "tar", "-xzf", path.constData(), "-C", folder.constData(), nullptr);
        return false;
    });
}

BENCHMARK(BM_VerifyAndExtract)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TarExtract)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
