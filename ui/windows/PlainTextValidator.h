#pragma once
// What a text field of the settings takes as it is typed or pasted: no control characters (their
// text goes to a settings file and to peers and servers, where a control byte would end or break
// it), and, where a protocol carries the text in a counted field, at most that many UTF-8 bytes.
#include <QValidator>
#include <cstddef>

class QLineEdit;

class CPlainTextValidator final : public QValidator {
  public:
    // maxBytes 0: any length.
    explicit CPlainTextValidator(QObject* parent, size_t maxBytes = 0);

    State validate(QString& text, int& position) const override;

    // Gives the field such a validator; a byte limit is also the field's own limit, in
    // characters, which for plain ASCII is the same number.
    static void Apply(QLineEdit* edit, size_t maxBytes = 0);

  private:
    size_t m_maxBytes;
};
