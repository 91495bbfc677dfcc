#pragma once

#include "tests/fake_service/Recognizer.h"

#include <QString>
#include <QStringList>

#include <memory>

struct ps_decoder_s;
struct cmd_ln_s;

namespace localspeech {

// The files of a PocketSphinx model: acoustic model folder, language model, dictionary.
struct SphinxModel {
    QString acousticModel;
    QString languageModel;
    QString dictionary;

    // US English as Debian's pocketsphinx-en-us installs it.
    static SphinxModel debianEnglish();
    // The files that are not there (empty when the model is complete).
    QStringList missingFiles() const;
};

// PocketSphinx as the stand-in's recogniser: a continuous decoder whose own voice detection
// ends an utterance after about half a second of silence. About 100 MB and a second of CPU to
// make, so one is made per task, on the task's worker thread. Not thread-safe; one thread at a
// time.
class SphinxRecognizer : public fakeservice::Recognizer {
public:
    // Throws std::runtime_error when the decoder cannot be made from `model`.
    explicit SphinxRecognizer(const SphinxModel& model);
    ~SphinxRecognizer() override;

    Step feed(const QByteArray& pcm) override;
    std::optional<QString> finish() override;

private:
    struct DecoderDeleter {
        void operator()(ps_decoder_s* decoder) const;
    };
    struct ConfigDeleter {
        void operator()(cmd_ln_s* config) const;
    };

    QString hypothesis() const;
    void startUtterance();
    std::optional<QString> endUtterance();

    std::unique_ptr<cmd_ln_s, ConfigDeleter> m_config;
    std::unique_ptr<ps_decoder_s, DecoderDeleter> m_decoder;
    bool m_utteranceOpen = false;
    bool m_inUtterance = false; // the voice detection has heard speech since the last pause
    QString m_shown;            // the last partial hypothesis handed out
};

} // namespace localspeech
