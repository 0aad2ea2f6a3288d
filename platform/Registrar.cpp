/*
 * Parses a registry script into a tree of roots, keys and values, then walks that tree to write or
 * remove registry keys. Parsing finishes before any registry call, so a script with a syntax error
 * changes nothing. Replacements live in the registrar with upper-case names, and the tokenizer
 * looks them up as it reads each token. Resource scripts are located, loaded and locked, turned
 * into narrow text by ScriptText, and then follow the same path as string scripts through Run.
 */
#include "platform/Registrar.h"
#include "platform/RegKey.h"

#include "platform/ExceptionBarrier.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Replacement names are upper-cased both when added and when looked up, so %module% and %MODULE%
// find the same entry; the unsigned char cast keeps bytes above 127 from reaching toupper as
// negative values.
std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Case-insensitive keyword test, so NoRemove, noremove and NOREMOVE all match.
bool SameWord(const std::string& a, const char* b)
{
    return _stricmp(a.c_str(), b) == 0;
}

// The optional prefix word of a key entry; Delete and ForceRemove act differently on registration
// and on removal.
enum class KeyMode { Normal, NoRemove, ForceRemove, Delete };

// One value to write; data holds the exact bytes passed to RegSetValueExA, including the
// terminating zero for string types.
struct ScriptValue
{
    std::string name; // empty: the default value
    DWORD type = REG_SZ;
    std::vector<BYTE> data;
    // Set by a NoRemove prefix on a val entry; removal then leaves this value alone.
    bool noRemove = false;
};

// One key entry; values holds its default value (from name = type 'text') followed by its val
// entries, and keys holds its nested entries.
struct ScriptKey
{
    std::string name;
    KeyMode mode = KeyMode::Normal;
    std::vector<ScriptValue> values;
    std::vector<ScriptKey> keys;
};

struct ScriptRoot
{
    HKEY root;
    std::vector<ScriptKey> keys;
};

// Thrown from any point of parsing; Run turns it into SyntaxError before touching the registry.
class SyntaxFailure
{
};

// Recursive descent over the tokens from Next. It keeps references to the text and the
// replacements, so both must outlive the parser.
class ScriptParser
{
public:
    ScriptParser(const std::string& text, const std::map<std::string, std::string>& replacements)
        : m_text(text), m_replacements(replacements)
    {
    }

    // Each top-level entry is a root name and a braced body; empty or all-whitespace text gives no
    // roots and succeeds.
    std::vector<ScriptRoot> Parse()
    {
        std::vector<ScriptRoot> roots;
        std::string token;
        while (Next(token)) {
            ScriptRoot root{RootKey(token), {}};
            Expect("{");
            // A root body gets no value list, so a val entry directly under a root is a syntax
            // error.
            ParseBody(root.keys, nullptr);
            roots.push_back(std::move(root));
        }
        return roots;
    }

private:
    // Reads the body of a key up to its closing brace into keys (and values, when the
    // body belongs to a key rather than a root).
    void ParseBody(std::vector<ScriptKey>& keys, std::vector<ScriptValue>* values)
    {
        std::string token;
        for (;;) {
            if (!Next(token))
                throw SyntaxFailure();
            // Only an unquoted brace closes; a key named '}' is an ordinary name.
            if (!m_quoted && token == "}")
                return;
            KeyMode mode = KeyMode::Normal;
            if (!m_quoted && SameWord(token, "NoRemove"))
                mode = KeyMode::NoRemove;
            else if (!m_quoted && SameWord(token, "ForceRemove"))
                mode = KeyMode::ForceRemove;
            else if (!m_quoted && SameWord(token, "Delete"))
                mode = KeyMode::Delete;
            // A prefix word must be followed by a name, so NoRemove at the end of the text fails.
            if (mode != KeyMode::Normal && !Next(token))
                throw SyntaxFailure();
            if (!m_quoted && SameWord(token, "val")) {
                // ForceRemove and Delete make no sense on a value, so only a plain or NoRemove val
                // is accepted.
                if (!values || (mode != KeyMode::Normal && mode != KeyMode::NoRemove))
                    throw SyntaxFailure();
                ScriptValue value;
                value.noRemove = mode == KeyMode::NoRemove;
                if (!Next(token))
                    throw SyntaxFailure();
                value.name = token;
                Expect("=");
                ParseValue(value);
                values->push_back(std::move(value));
                continue;
            }
            if (IsPunctuation(token))
                throw SyntaxFailure();
            ScriptKey key;
            key.name = token;
            key.mode = mode;
            // Position just after the name, so the lookahead below can be undone.
            size_t mark = m_position;
            // An optional = type text gives the key its default value, which has an empty name.
            if (Next(token) && !m_quoted && token == "=") {
                ScriptValue value;
                ParseValue(value);
                key.values.push_back(std::move(value));
                mark = m_position;
                if (!Next(token))
                    throw SyntaxFailure();
            }
            // A following brace opens the key's own body, which may hold val entries. For Delete
            // 'Old' } the lookahead reads }, the position is rewound, and the next loop reads that
            // brace again and returns.
            if (!m_quoted && token == "{")
                ParseBody(key.keys, &key.values);
            else
                m_position = mark; // not ours: the next entry or the closing brace
            keys.push_back(std::move(key));
        }
    }

    void ParseValue(ScriptValue& value)
    {
        std::string type, text;
        if (!Next(type) || !Next(text))
            throw SyntaxFailure();
        // s and e store the text with a terminating zero, so 'ab' becomes three bytes.
        if (SameWord(type, "s") || SameWord(type, "e")) {
            value.type = SameWord(type, "s") ? REG_SZ : REG_EXPAND_SZ;
            value.data.assign(text.begin(), text.end());
            value.data.push_back(0);
        } else if (SameWord(type, "d")) {
            char* end = nullptr;
            errno = 0;
            // Base 0 takes decimal, 0x hex and leading-zero octal; '-1' comes back as the largest
            // value and fails the 32-bit limit, and trailing characters or overflow also fail.
            unsigned long long number = std::strtoull(text.c_str(), &end, 0);
            if (text.empty() || *end || errno || number > 0xFFFFFFFFull)
                throw SyntaxFailure();
            DWORD dword = static_cast<DWORD>(number);
            value.type = REG_DWORD;
            // The four bytes of the DWORD are stored in the machine's byte order.
            value.data.assign(reinterpret_cast<BYTE*>(&dword), reinterpret_cast<BYTE*>(&dword) + sizeof dword);
        } else if (SameWord(type, "b")) {
            if (text.size() % 2)
                throw SyntaxFailure();
            value.type = REG_BINARY;
            // Each pair of hex digits is one byte: 'FF00' gives 0xFF then 0x00; an empty text
            // gives an empty binary value.
            for (size_t i = 0; i < text.size(); i += 2) {
                if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
                    !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
                    throw SyntaxFailure();
                value.data.push_back(static_cast<BYTE>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
            }
        } else {
            throw SyntaxFailure();
        }
    }

    static HKEY RootKey(const std::string& name)
    {
        static const struct
        {
            const char* shortName;
            const char* longName;
            HKEY key;
        } roots[] = {
            {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
            {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
            {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
            {"HKU", "HKEY_USERS", HKEY_USERS},
        };
        // Either the short or the full name, in any case; any other root name fails.
        for (const auto& root : roots)
            if (SameWord(name, root.shortName) || SameWord(name, root.longName))
                return root.key;
        throw SyntaxFailure();
    }

    static bool IsPunctuation(const std::string& token) { return token == "{" || token == "}" || token == "="; }

    void Expect(const char* punctuation)
    {
        std::string token;
        // A quoted '{' never counts as the expected punctuation.
        if (!Next(token) || m_quoted || token != punctuation)
            throw SyntaxFailure();
    }

    // The next token with its replacements done; false at the end of the text.
    bool Next(std::string& token)
    {
        while (m_position < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_position])))
            ++m_position;
        if (m_position >= m_text.size())
            return false;
        token.clear();
        m_quoted = false;
        char c = m_text[m_position];
        // Braces and = are single-character tokens even when no space separates them.
        if (c == '{' || c == '}' || c == '=') {
            token = c;
            ++m_position;
            return true;
        }
        std::string raw;
        // Inside quotes a doubled quote is one quote: 'it''s' reads as it's; a missing closing
        // quote fails.
        if (c == '\'') {
            m_quoted = true;
            for (++m_position;; ++m_position) {
                if (m_position >= m_text.size())
                    throw SyntaxFailure();
                if (m_text[m_position] == '\'') {
                    if (m_position + 1 < m_text.size() && m_text[m_position + 1] == '\'') {
                        raw += '\'';
                        ++m_position;
                        continue;
                    }
                    ++m_position;
                    break;
                }
                raw += m_text[m_position];
            }
        } else {
            // A bare word stops at whitespace, punctuation or a quote, so abc'def' is two tokens.
            while (m_position < m_text.size()) {
                char b = m_text[m_position];
                if (std::isspace(static_cast<unsigned char>(b)) || b == '{' || b == '}' || b == '=' || b == '\'')
                    break;
                raw += b;
                ++m_position;
            }
        }
        // Replacements are applied after the token is cut, so a replaced text containing a brace
        // stays part of the token.
        token = Replace(raw);
        return true;
    }

    std::string Replace(const std::string& raw) const
    {
        std::string result;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '%') {
                result += raw[i];
                continue;
            }
            // %% gives one percent sign; a lone % or an unknown name fails. With MODULE set to
            // a.dll, x%module%y becomes xa.dlly.
            size_t end = raw.find('%', i + 1);
            if (end == std::string::npos)
                throw SyntaxFailure();
            if (end == i + 1) {
                result += '%';
            } else {
                auto found = m_replacements.find(Upper(raw.substr(i + 1, end - i - 1)));
                if (found == m_replacements.end())
                    throw SyntaxFailure();
                result += found->second;
            }
            i = end;
        }
        return result;
    }

    const std::string& m_text;
    const std::map<std::string, std::string>& m_replacements;
    // Index of the next unread character; ParseBody rewinds it after a lookahead that belongs to
    // the next entry.
    size_t m_position = 0;
    // Whether the last token came from quotes; it has to be read right after the Next that set it.
    bool m_quoted = false;
};

HRESULT FromWin32(LONG error) noexcept
{
    return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
}

// Both codes mean the key or value is already absent, which removal and forced deletion accept.
bool Missing(LONG error) noexcept
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

HRESULT SetValue(HKEY key, const ScriptValue& value) noexcept
{
    // An empty name passes nullptr, which writes the key's default value.
    return FromWin32(RegSetValueExA(key, value.name.empty() ? nullptr : value.name.c_str(), 0, value.type,
                                    value.data.data(), static_cast<DWORD>(value.data.size())));
}

HRESULT RegisterKey(HKEY parent, const ScriptKey& key) noexcept
{
    // Delete and ForceRemove first remove the key's contents and then the key itself; an already
    // missing key is fine. Delete stops there, ForceRemove writes the key afresh.
    if (key.mode == KeyMode::Delete || key.mode == KeyMode::ForceRemove) {
        LONG error = RegDeleteTreeA(parent, key.name.c_str());
        if (error == ERROR_SUCCESS)
            error = RegDeleteKeyA(parent, key.name.c_str());
        if (error != ERROR_SUCCESS && !Missing(error))
            return FromWin32(error);
        if (key.mode == KeyMode::Delete)
            return S_OK;
    }
    // Values are written before children, and the first failure returns at once, keeping whatever
    // was already written.
    CRegKey opened;
    LONG error = opened.Create(parent, key.name.c_str(), KEY_ALL_ACCESS);
    if (error != ERROR_SUCCESS)
        return FromWin32(error);
    for (const ScriptValue& value : key.values) {
        HRESULT hr = SetValue(opened.Get(), value);
        if (FAILED(hr))
            return hr;
    }
    for (const ScriptKey& child : key.keys) {
        HRESULT hr = RegisterKey(opened.Get(), child);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT UnregisterKey(HKEY parent, const ScriptKey& key) noexcept
{
    // Delete entries only act on registration.
    if (key.mode == KeyMode::Delete)
        return S_OK;
    if (key.mode == KeyMode::ForceRemove) {
        LONG error = RegDeleteTreeA(parent, key.name.c_str());
        if (error == ERROR_SUCCESS)
            error = RegDeleteKeyA(parent, key.name.c_str());
        return error == ERROR_SUCCESS || Missing(error) ? S_OK : FromWin32(error);
    }
    CRegKey opened;
    LONG error = opened.Open(parent, key.name.c_str(), KEY_ALL_ACCESS);
    if (Missing(error))
        return S_OK;
    if (error != ERROR_SUCCESS)
        return FromWin32(error);
    // Children go first, so emptied children no longer count in the sub-key query below.
    for (const ScriptKey& child : key.keys) {
        HRESULT hr = UnregisterKey(opened.Get(), child);
        if (FAILED(hr))
            return hr;
    }
    for (const ScriptValue& value : key.values) {
        // The default value and NoRemove values are kept.
        if (value.noRemove || value.name.empty())
            continue;
        error = RegDeleteValueA(opened.Get(), value.name.c_str());
        if (error != ERROR_SUCCESS && !Missing(error))
            return FromWin32(error);
    }
    if (key.mode == KeyMode::NoRemove)
        return S_OK;
    // Counts the sub-keys left after the script's own children were handled.
    DWORD subKeys = 0;
    error = RegQueryInfoKeyA(opened.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr);
    if (error != ERROR_SUCCESS)
        return FromWin32(error);
    // The handle is closed before the key is deleted through its parent.
    opened.Close();
    if (subKeys != 0)
        return S_OK; // someone else's sub-keys keep it
    error = RegDeleteKeyA(parent, key.name.c_str());
    return error == ERROR_SUCCESS || Missing(error) ? S_OK : FromWin32(error);
}

// The resource's text: narrow as it is, UTF-16 (with a byte-order mark) converted.
std::string ScriptText(const BYTE* data, DWORD size)
{
    // A UTF-16 byte-order mark: the rest is read as wide characters (an odd last byte is dropped
    // by the halving) and converted to the ANSI code page, measuring first.
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        std::wstring wide(reinterpret_cast<const wchar_t*>(data + 2), (size - 2) / 2);
        int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
        // A failed measurement of 0 gives an empty text instead of a negative size.
        std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                            nullptr);
        return text;
    }
    // A UTF-8 byte-order mark is skipped and the bytes are kept unconverted.
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        return std::string(reinterpret_cast<const char*>(data + 3), size - 3);
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::min(text.size(), text.find('\0'))); // a resource may carry a terminator
    return text;
}

} // namespace

void CRegistrar::AddReplacement(LPCSTR key, LPCSTR item)
{
    // A null name or text counts as empty; adding a name again replaces its text.
    m_replacements[Upper(key ? key : "")] = item ? item : "";
}

HRESULT CRegistrar::StringRegister(LPCSTR script) noexcept
{
    // A null script returns E_POINTER without parsing.
    return script ? Run(script, true) : E_POINTER;
}

HRESULT CRegistrar::StringUnregister(LPCSTR script) noexcept
{
    return script ? Run(script, false) : E_POINTER;
}

HRESULT CRegistrar::ResourceRegister(HMODULE module, LPCSTR resource, LPCSTR type) noexcept
{
    return RunResource(module, resource, type, true);
}

HRESULT CRegistrar::ResourceUnregister(HMODULE module, LPCSTR resource, LPCSTR type) noexcept
{
    return RunResource(module, resource, type, false);
}

HRESULT CRegistrar::RunResource(HMODULE module, LPCSTR resource, LPCSTR type, bool doRegister) noexcept
{
    HRSRC found = FindResourceA(module, resource, type);
    // Each failed Win32 step returns its last error code; nothing is parsed.
    if (!found)
        return HRESULT_FROM_WIN32(GetLastError());
    HGLOBAL loaded = LoadResource(module, found);
    const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!data)
        return HRESULT_FROM_WIN32(GetLastError());
    DWORD size = SizeofResource(module, found);
    // Text conversion runs inside the same ExceptionBarrier lambda as Run.
    return ExceptionBarrier([&] { return Run(ScriptText(data, size), doRegister); });
}

HRESULT CRegistrar::Run(const std::string& script, bool doRegister) noexcept
{
    return ExceptionBarrier([&]() -> HRESULT {
        std::vector<ScriptRoot> roots;
        // The whole script is parsed before any key is touched.
        try {
            roots = ScriptParser(script, m_replacements).Parse();
        } catch (const SyntaxFailure&) {
            return SyntaxError;
        }
        HRESULT result = S_OK;
        for (const ScriptRoot& root : roots) {
            for (const ScriptKey& key : root.keys) {
                HRESULT hr = doRegister ? RegisterKey(root.root, key) : UnregisterKey(root.root, key);
                // Registration stops at the first failure; removal goes through every key and
                // returns the first failure it met.
                if (FAILED(hr)) {
                    if (doRegister)
                        return hr;
                    if (SUCCEEDED(result))
                        result = hr; // removal goes on with the rest
                }
            }
        }
        return result;
    });
}
