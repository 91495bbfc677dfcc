/*
 * Feeds 16-bit samples to a PocketSphinx decoder and turns its running guess into partial and
 * settled texts. The constructor checks the model files, makes the decoder and opens an utterance.
 * Each feed() then processes one chunk, reports a changed guess, and at a pause closes the
 * utterance and opens the next; finish() closes the last one. m_utteranceOpen follows the
 * library's state, while m_inUtterance decides whether closing yields a text.
 */
#include "tools/orvanta-local-service/SphinxRecognizer.h"

#include <QFileInfo>

#include <pocketsphinx.h>

#include <mutex>
#include <stdexcept>

namespace localspeech {

namespace {

constexpr const char* kModelFolder = "/usr/share/pocketsphinx/model/en-us";

// Making and freeing a decoder touches the library's process-wide log and model caches.
std::mutex& sphinxLifecycleMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

SphinxModel SphinxModel::debianEnglish() {
    const QString folder = QString::fromLatin1(kModelFolder);
    return {folder + QStringLiteral("/en-us"), folder + QStringLiteral("/en-us.lm.bin"),
            folder + QStringLiteral("/cmudict-en-us.dict")};
}

QStringList SphinxModel::missingFiles() const {
    QStringList missing;
    // The acoustic model is a folder, so its mdef file stands for it; the rest of that folder is
    // not checked.
    for (const QString& path :
         {acousticModel + QStringLiteral("/mdef"), languageModel, dictionary}) {
        if (!QFileInfo(path).isFile()) {
            missing.append(path);
        }
    }
    return missing;
}

void SphinxRecognizer::DecoderDeleter::operator()(ps_decoder_s* decoder) const {
    // One task can free its decoder while another thread makes one, so this takes the same mutex
    // as the constructor.
    const std::lock_guard lock(sphinxLifecycleMutex());
    ps_free(decoder);
}

void SphinxRecognizer::ConfigDeleter::operator()(cmd_ln_s* config) const {
    const std::lock_guard lock(sphinxLifecycleMutex());
    cmd_ln_free_r(config);
}

SphinxRecognizer::SphinxRecognizer(const SphinxModel& model) {
    if (const QStringList missing = model.missingFiles(); !missing.isEmpty()) {
        throw std::runtime_error("the speech model is missing " +
                                 missing.join(QStringLiteral(", ")).toStdString());
    }
    // Named arrays keep the encoded paths alive while the library reads them through bare
    // pointers.
    const QByteArray hmm = QFile::encodeName(model.acousticModel);
    const QByteArray lm = QFile::encodeName(model.languageModel);
    const QByteArray dict = QFile::encodeName(model.dictionary);
    {
        // Both pointers are still empty, so reset() runs no deleter here; a deleter would try to
        // take the mutex this thread already holds.
        const std::lock_guard lock(sphinxLifecycleMutex());
        // The library's own chatter (hundreds of lines per decoder) goes nowhere.
        m_config.reset(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm",
                                   lm.constData(), "-dict", dict.constData(), "-logfn", "/dev/null",
                                   nullptr));
        // A failed configuration leaves the decoder null as well, so the one check after the block
        // covers both failures.
        if (m_config) {
            m_decoder.reset(ps_init(m_config.get()));
        }
    }
    if (!m_decoder) {
        throw std::runtime_error("the speech decoder could not be made");
    }
    startUtterance();
}

SphinxRecognizer::~SphinxRecognizer() {
    // After finish() the utterance is already closed and must not be ended a second time.
    if (m_decoder && m_utteranceOpen) {
        ps_end_utt(m_decoder.get());
    }
    m_decoder.reset(); // before its configuration
}

void SphinxRecognizer::startUtterance() {
    if (ps_start_utt(m_decoder.get()) < 0) {
        throw std::runtime_error("the speech decoder could not start an utterance");
    }
    m_utteranceOpen = true;
}

std::optional<QString> SphinxRecognizer::endUtterance() {
    // Read before the flag is cleared, because it decides the result: silence alone gives nullopt,
    // while speech in which the decoder found no words gives an empty string.
    const bool heard = m_inUtterance;
    if (m_utteranceOpen) {
        ps_end_utt(m_decoder.get());
        m_utteranceOpen = false;
    }
    m_inUtterance = false;
    m_shown.clear();
    if (!heard) {
        return std::nullopt;
    }
    return hypothesis();
}

QString SphinxRecognizer::hypothesis() const {
    const char* text = ps_get_hyp(m_decoder.get(), nullptr);
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

fakeservice::Recognizer::Step SphinxRecognizer::feed(const QByteArray& pcm) {
    Step step;
    // finish() leaves no utterance open, so audio arriving after it starts a new one.
    if (!m_utteranceOpen) {
        startUtterance();
    }
    const auto* samples = reinterpret_cast<const int16*>(pcm.constData());
    // The library counts samples, not bytes: 3200 bytes are 1600 samples. The two FALSE flags keep
    // the word search running and mark the chunk as part of a longer utterance.
    if (ps_process_raw(m_decoder.get(), samples, static_cast<size_t>(pcm.size() / 2), FALSE,
                       FALSE) < 0) {
        throw std::runtime_error("the speech decoder failed on the audio");
    }
    const bool inSpeech = ps_get_in_speech(m_decoder.get()) != 0;
    if (inSpeech) {
        m_inUtterance = true;
    }
    // Silence before any speech reports nothing and leaves the utterance open.
    if (!m_inUtterance) {
        return step;
    }
    // Guesses of "the", "the" and "the road" over three chunks give two partials, since a repeat
    // equals m_shown.
    if (const QString partial = hypothesis(); !partial.isEmpty() && partial != m_shown) {
        m_shown = partial;
        step.partial = partial;
    }
    // Reached when an earlier chunk had speech and this one ends in silence. endUtterance() clears
    // m_inUtterance, so further silent chunks return above and a pause settles only once.
    if (!inSpeech) {
        // A pause: the utterance ends here; its final pass may revise the partial text.
        step.settled = endUtterance();
        startUtterance();
    }
    return step;
}

std::optional<QString> SphinxRecognizer::finish() {
    return endUtterance();
}

} // namespace localspeech
