/*
 * Reads, writes and deletes string values under HKEY_CURRENT_USER, converting key paths, value
 * names and text between UTF-8 and UTF-16. Each function opens its key into a RegistryKey, which
 * closes it on every return. A failed write or delete becomes a message built from ErrorText over
 * the normalised status.
 */
#include "platform/user_registry.h"

#include <vector>

#include "platform/file_system.h"
#include "platform/support_win32.h"

namespace razirov {
namespace {

// 8190 bytes: the longest value worth reading back for comparison.
constexpr DWORD kMaxValueBytes = 8190;

// Holds one opened key: out() lets the open call fill it, and the destructor closes it only when
// an open succeeded.
class RegistryKey {
 public:
  ~RegistryKey() {
    if (m_key != nullptr) ::RegCloseKey(m_key);
  }
  HKEY* out() { return &m_key; }
  HKEY get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

}  // namespace

bool ReadUserRegistryText(const std::string& key, const std::string& name, std::string& text) {
  RegistryKey opened;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, WideFromUtf8(key).c_str(), 0, KEY_QUERY_VALUE,
                      opened.out()) != ERROR_SUCCESS) {
    return false;
  }
  // 8190 bytes are 4095 wide units, plus one zeroed unit, so the buffer still ends in a zero even
  // when the stored text has no terminator.
  std::vector<wchar_t> buffer(kMaxValueBytes / sizeof(wchar_t) + 1, L'\0');
  DWORD type = 0;
  // The limit passed is 8190 bytes, not the buffer's 8192, so a longer value makes the query fail
  // and the read return false.
  DWORD bytes = kMaxValueBytes;
  if (::RegQueryValueExW(opened.get(), WideFromUtf8(name).c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer.data()), &bytes) != ERROR_SUCCESS) {
    return false;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // For example, "ab" stored with its zero is 6 bytes, which gives 3 units, and the loop below
  // trims that to 2.
  size_t length = bytes / sizeof(wchar_t);
  // The stored terminating zero, if any, is not part of the text.
  while (length > 0 && buffer[length - 1] == L'\0') --length;
  text = Utf8FromWide(std::wstring_view(buffer.data(), length));
  return true;
}

bool WriteUserRegistryText(const std::string& key, const std::string& name, const std::string& text,
                           std::string& error) {
  RegistryKey opened;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, WideFromUtf8(key).c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, opened.out(), nullptr);
  if (status == ERROR_SUCCESS) {
    const std::wstring wide = WideFromUtf8(text);
    // The size counts the terminating zero, which REG_SZ values carry, so "ab" is stored as 6
    // bytes.
    status = ::RegSetValueExW(opened.get(), WideFromUtf8(name).c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(wide.c_str()),
                              static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  }
  if (status != ERROR_SUCCESS) {
    error = "Could not write the registry value '" + name +
            "': " + ErrorText(NormalisedErrorCode(static_cast<DWORD>(status)));
    return false;
  }
  return true;
}

bool DeleteUserRegistryValue(const std::string& key, const std::string& name, std::string& error) {
  RegistryKey opened;
  LSTATUS status =
      ::RegOpenKeyExW(HKEY_CURRENT_USER, WideFromUtf8(key).c_str(), 0, KEY_SET_VALUE, opened.out());
  // A missing key means the value is already gone; a missing value is accepted below in the same
  // way.
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status == ERROR_SUCCESS) status = ::RegDeleteValueW(opened.get(), WideFromUtf8(name).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    error = "Could not delete the registry value '" + name +
            "': " + ErrorText(NormalisedErrorCode(static_cast<DWORD>(status)));
    return false;
  }
  return true;
}

}  // namespace razirov
