/*
 * Checks how an installed copy is identified from its manifest, and how the file system probe
 * resolves paths. InstallTree lays out a small install with its own key pair, sign() writes a
 * manifest for the files as they are at that moment, and identity() checks the tree against the
 * public key. Order matters: a file changed after sign() breaks the match until the tree is signed
 * again. The flavor is developerId for a valid signature, adhoc for an unsigned manifest and
 * unknown for the refused cases.
 */
#include "host/platform/InstallManifestIdentity.h"
#include "host/platform/PosixFileSystemProbe.h"
#include "tools/orvanta-sign/ManifestSigner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using host::InstallManifestIdentity;
using tools::ManifestSigner;

namespace {

// Creates missing parent folders first. A failed ASSERT_TRUE leaves only this function, so the
// calling test runs on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A throwaway install tree and key pair.
struct InstallTree {
    // Members are initialised in the order they are declared, and the order is needed: root is
    // taken from dir, and executable from root. The folder is deleted along with dir.
    QTemporaryDir dir;
    ManifestSigner::KeyPair keys = ManifestSigner::generateKeyPair();
    QString root = dir.path();
    QString executable = root + QStringLiteral("/bin/orvanta");

    InstallTree() {
        // The literal is split after \x7f because E is a hex digit and would otherwise be read as
        // part of the escape.
        writeFile(executable, QByteArrayLiteral("\x7f"
                                                "ELF host program"));
        writeFile(root + QStringLiteral("/lib/libApp.so"), QByteArrayLiteral("library bytes"));
        writeFile(root + QStringLiteral("/share/orvanta/Info.json"), QByteArrayLiteral("{}"));
    }
    // With std::nullopt the manifest carries no signature. A secret from another pair gives one
    // that keys.publicKey cannot confirm.
    void sign(std::optional<QByteArray> secret) {
        ManifestSigner::writeManifest(root, QStringLiteral("com.orvanta.app"),
                                      QStringLiteral("ABCDE12345"), secret);
    }
    InstallManifestIdentity identity() const {
        return InstallManifestIdentity(root, executable, keys.publicKey);
    }
};

} // namespace

TEST(InstallManifestIdentity, SignedIntactCopyIsDeveloperIdWithTeamAndRequirementHash) {
    InstallTree tree;
    tree.sign(tree.keys.secretKey);
    auto identity = tree.identity();
    const host::SigningIdentity result = identity.currentSigningIdentity();
    EXPECT_EQ(result.flavor, QStringLiteral("developerId"));
    EXPECT_EQ(result.teamId, QStringLiteral("ABCDE12345"));
    // The key pair is new in each run, so the expected hash is worked out here: SHA-256, in hex,
    // of the requirement text for this identifier, team and key.
    const QByteArray requirement =
        InstallManifestIdentity::requirementText(QStringLiteral("com.orvanta.app"),
                                                 QStringLiteral("ABCDE12345"), tree.keys.publicKey)
            .toUtf8();
    EXPECT_EQ(result.drHash,
              QString::fromLatin1(
                  QCryptographicHash::hash(requirement, QCryptographicHash::Sha256).toHex()));
}

TEST(InstallManifestIdentity, TamperingUnsignedForeignAndMissingManifests) {
    {
        InstallTree tree;
        tree.sign(tree.keys.secretKey);
        auto identity = tree.identity();
        ASSERT_EQ(identity.currentSigningIdentity().flavor, QStringLiteral("developerId"));
        // Only the last letter differs and the length stays the same, so comparing sizes would not
        // reveal the change.
        writeFile(tree.root + QStringLiteral("/lib/libApp.so"), QByteArrayLiteral("library byteZ"));
        EXPECT_EQ(identity.currentSigningIdentity(), host::SigningIdentity{})
            << "a changed file is seen at the next call";
        // The same identity object is asked again, so neither the good nor the bad answer may be
        // remembered between calls.
        tree.sign(tree.keys.secretKey);
        EXPECT_EQ(identity.currentSigningIdentity().flavor, QStringLiteral("developerId"))
            << "re-signed while running";
    }
    {
        InstallTree tree;
        tree.sign(std::nullopt);
        const auto result = tree.identity().currentSigningIdentity();
        EXPECT_EQ(result.flavor, QStringLiteral("adhoc"));
        // The manifest was written with a team, but without a signature that team is not reported.
        EXPECT_FALSE(result.teamId);
        EXPECT_FALSE(result.drHash);
    }
    {
        InstallTree tree;
        tree.sign(ManifestSigner::generateKeyPair().secretKey);
        EXPECT_EQ(tree.identity().currentSigningIdentity().flavor, QStringLiteral("unknown"))
            << "signed by somebody else";
    }
    {
        InstallTree tree;
        // sign() was not called, so the tree has no manifest.
        EXPECT_EQ(tree.identity().currentSigningIdentity().flavor, QStringLiteral("unknown"));
    }
    {
        InstallTree tree;
        tree.sign(tree.keys.secretKey);
        auto unconfigured =
            InstallManifestIdentity(tree.root, tree.executable, QByteArray(32, '\0'));
        EXPECT_EQ(unconfigured.currentSigningIdentity().flavor, QStringLiteral("unknown"));
    }
    {
        // An unsigned manifest that points outside the install is refused.
        InstallTree tree;
        writeFile(tree.root + QStringLiteral("/share/orvanta/CodeSignature.json"),
                  QByteArrayLiteral(R"({"identifier":"com.orvanta.app","files":{"../x":"00"}})"));
        EXPECT_EQ(tree.identity().currentSigningIdentity().flavor, QStringLiteral("unknown"));
    }
}

TEST(InstallManifestIdentity, TheRunningExecutableIsWhatIsChecked) {
    InstallTree tree;
    tree.sign(tree.keys.secretKey);
    const QString elsewhere = tree.root + QStringLiteral("/other-program");
    // The signed tree stays intact. Only the path given as the running program differs from the
    // bin/orvanta that was signed, and that alone must prevent a match.
    writeFile(elsewhere, QByteArrayLiteral("a different program"));
    InstallManifestIdentity identity(tree.root, elsewhere, tree.keys.publicKey);
    EXPECT_EQ(identity.currentSigningIdentity().flavor, QStringLiteral("unknown"));
}

TEST(PosixFileSystemProbe, ResolvesLinksAndReadsTheVolumeFlag) {
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/real");
    const QString link = dir.path() + QStringLiteral("/link");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::link(target, link));
    host::PosixFileSystemProbe probe;
    // The temporary folder may itself be reached through a link, so later results are compared
    // with the probe's own answer for the target and not with its plain path.
    const auto resolvedTarget = probe.resolvedPath(target);
    ASSERT_TRUE(resolvedTarget);
    // Following link leads to real, .. returns to the folder above it, and real leads down again,
    // so the path ends at the same place.
    EXPECT_EQ(probe.resolvedPath(link + QStringLiteral("/../real")), resolvedTarget);
    EXPECT_EQ(probe.resolvedPath(link), resolvedTarget);
    // A path that does not exist gives no result, not the unresolved text.
    EXPECT_FALSE(probe.resolvedPath(dir.path() + QStringLiteral("/missing")));
    EXPECT_EQ(probe.isReadOnlyVolume(target), false);
    EXPECT_FALSE(probe.isReadOnlyVolume(dir.path() + QStringLiteral("/missing")));
    EXPECT_FALSE(probe.homeDirectory().isEmpty());
}
