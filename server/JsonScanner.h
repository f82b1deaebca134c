#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace bw::server {

// A strict JSON reader over UTF-8 bytes that validates without building a
// document: the grammar of RFC 8259, well-formed UTF-8, finite numbers and
// a nesting limit. Everything it accepts is read the same by Qt's
// QJsonDocument, which is what the client uses.
class JsonScanner {
public:
    static constexpr int kMaxDepth = 512;

    // knownUtf8: the text is known to be well-formed UTF-8 (it was decoded
    // from a checked string), so multi-byte sequences need no second check.
    explicit JsonScanner(QByteArrayView text, bool knownUtf8 = false)
        : m_begin(text.data()), m_pos(text.data()), m_end(text.data() + text.size()), m_knownUtf8(knownUtf8)
    {
    }

    // Whether the whole text is one array and nothing else.
    static bool isArrayDocument(QByteArrayView text, bool knownUtf8 = false);

    void skipWhitespace();
    bool atEnd() const { return m_pos == m_end; }
    char peek() const { return m_pos < m_end ? *m_pos : '\0'; }
    bool consume(char c);
    qsizetype offset() const { return m_pos - m_begin; }

    // Checks one value and moves past it.
    bool skipValue(int depth = 0);
    // Reads a string value; its content (escapes resolved) is appended to
    // out. Lone surrogates from \u escapes are refused when strictUnicode.
    bool readString(QByteArray &out, bool strictUnicode = false);

private:
    bool skipString();
    // Moves past bytes that stand for themselves in a string; false at a
    // malformed UTF-8 sequence.
    bool skipPlainBytes();
    bool skipNumber();
    bool skipLiteral(QByteArrayView word);
    bool skipContainer(char open, int depth);
    // One UTF-8 sequence starting at m_pos (a lead byte of 0x80 or more).
    bool skipUtf8Sequence();
    bool readEscape(QByteArray *out, bool strictUnicode);
    bool readHex4(unsigned &value);

    const char *m_begin;
    const char *m_pos;
    const char *m_end;
    bool m_knownUtf8;
};

} // namespace bw::server
