// A stand-in for PowerShell in the launcher's command-line cases (Windows
// build only). Started by the launcher, it writes what it was given into the
// file that VQ_FAKE_RECORD names (its command line, arguments, working
// folder and the two variables the launcher sets, as JSON), prints two lines
// to each standard stream in turn, sleeps VQ_FAKE_SLEEP_MS milliseconds,
// writes "<record>.done" and exits with the code VQ_FAKE_EXIT gives (a
// decimal number up to 4294967295).
//
// Started as "fake_powershell --run NAME=VALUE... -NAME... -- PROGRAM ARGS",
// it is the cases' runner instead: it sets and removes those variables
// (wine puts its own LOCALAPPDATA into every process it starts from Linux),
// runs the program with its own standard handles, waits for it and exits
// with its code.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os/command_line.h"
#include "os/utf.h"

namespace {

std::string utf8(const std::wstring& text) { return vq::os::wide_to_utf8_lossy(text); }

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      static const char digits[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

// The variable's value as JSON: null when it is unset.
std::string json_variable(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return "null";
  value.resize(n);
  return json_string(utf8(value));
}

void write_file(const std::wstring& path, const std::string& data) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ExitProcess(90);
  DWORD written = 0;
  WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(file);
}

void print(DWORD which, const std::string& line) {
  DWORD written = 0;
  WriteFile(GetStdHandle(which), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[1024];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
  return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

int run(const std::vector<std::wstring>& args) {
  size_t i = 2;
  for (; i < args.size() && args[i] != L"--"; ++i) {
    const std::wstring& setting = args[i];
    if (setting.size() > 1 && setting[0] == L'-') {
      SetEnvironmentVariableW(setting.c_str() + 1, nullptr);
    } else {
      const size_t equals = setting.find(L'=');
      SetEnvironmentVariableW(setting.substr(0, equals).c_str(),
                              setting.substr(equals + 1).c_str());
    }
  }
  if (i + 1 >= args.size()) return 91;
  std::vector<std::wstring> rest(args.begin() + static_cast<ptrdiff_t>(i) + 2, args.end());
  std::wstring line = vq::os::windows_command_line(args[i + 1], rest);
  STARTUPINFOW info{};
  info.cb = sizeof(info);
  info.dwFlags = STARTF_USESTDHANDLES;
  info.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  info.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  info.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(args[i + 1].c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &info, &process)) {
    return 92;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args(words, words + count);
  LocalFree(words);
  if (args.size() > 1 && args[1] == L"--run") ExitProcess(static_cast<UINT>(run(args)));

  const std::wstring record = variable(L"VQ_FAKE_RECORD");
  wchar_t folder[MAX_PATH * 4];
  const DWORD folder_length = GetCurrentDirectoryW(MAX_PATH * 4, folder);
  std::string json = "{\"commandLine\": " + json_string(utf8(GetCommandLineW())) + ", \"argv\": [";
  for (size_t i = 0; i < args.size(); ++i) {
    json += (i > 0 ? ", " : "") + json_string(utf8(args[i]));
  }
  json += "], \"cwd\": " + json_string(utf8(std::wstring(folder, folder_length)));
  json += ", \"VQMODMANAGER_EXE\": " + json_variable(L"VQMODMANAGER_EXE");
  json += ", \"VQMODMANAGER_PACKAGE_DIR\": " + json_variable(L"VQMODMANAGER_PACKAGE_DIR") + "}\n";
  if (!record.empty()) write_file(record, json);

  print(STD_OUTPUT_HANDLE, "fake out 1\r\n");
  print(STD_ERROR_HANDLE, "fake err 1\r\n");
  print(STD_OUTPUT_HANDLE, "fake out 2\r\n");
  print(STD_ERROR_HANDLE, "fake err 2\r\n");
  Sleep(static_cast<DWORD>(std::wcstoul(variable(L"VQ_FAKE_SLEEP_MS").c_str(), nullptr, 10)));
  if (!record.empty()) write_file(record + L".done", "done\n");
  ExitProcess(static_cast<UINT>(std::wcstoul(variable(L"VQ_FAKE_EXIT").c_str(), nullptr, 10)));
}
