/* The Win32 side of the differential suite: a Windows program (built with mingw-w64, run under
 * Wine) that carries out the commands of a case file with the real profile and registry calls
 * and writes what they answered to a result file.
 *
 * Usage: win32_probe COMMANDS RESULTS. One command a line, fields split by one blank, texts in
 * hex ("-" for NULL, "~" for ""), file names too (full Windows paths: a bare name would be
 * looked for in the Windows folder):
 *   R id file section key default size   GetPrivateProfileStringA -> "R id hex(text)"
 *   D id file                            the file's section list, key lists and values
 *                                        -> "D id hex(dump)"
 *   W id file section key value          WritePrivateProfileStringA -> "W id result"
 *   M command-line(hex)                  runs a program (regedit /S ...) and waits for it
 *   A id key name type data asked        RegCreateKeyExA (access 0x3F), RegSetValueExA of the data
 *                                        with that type (types 1, 3 and 4 only: others store
 *                                        nothing), then RegQueryValueExA of the name asked
 *                                        -> "A id status type hex(data)"
 *   S id key name type data              the same RegSetValueExA on a key never opened
 *                                        -> "S id status"
 *   Z key                                deletes HKEY_CURRENT_USER\key with all below it
 *   E id key                             every key and value below HKEY_CURRENT_USER\key
 *                                        -> "E id !" when missing, else one line a key
 *                                        "E id K hex(path)" and one a value
 *                                        "E id V hex(path) hex(name) type hex(data)"
 *   T                                    for every character of the Basic Multilingual Plane
 *                                        that is no surrogate and whose code-page byte or
 *                                        upper-case letter is not "?" and itself:
 *                                        "T hex(char) hex(byte) hex(upper)"; "T ." at the end
 * Texts of the registry are UTF-16 and are written as UTF-8 (text data too). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#define BIG 65536

static FILE *out;

static int unhex(const char *field, char *buf, size_t cap, char **result) {
  size_t n = strlen(field), i;
  if (strcmp(field, "-") == 0) {
    *result = NULL;
    return 0;
  }
  if (strcmp(field, "~") == 0) n = 0;
  if (n / 2 + 1 > cap) return -1;
  for (i = 0; i + 1 < n; i += 2) {
    unsigned v;
    if (sscanf(field + i, "%2x", &v) != 1) return -1;
    buf[i / 2] = (char)v;
  }
  buf[n / 2] = 0;
  *result = buf;
  return 0;
}

static void puthex(const char *bytes, size_t n) {
  size_t i;
  if (n == 0) fputc('~', out);
  for (i = 0; i < n; ++i) fprintf(out, "%02x", (unsigned char)bytes[i]);
}

/* The dump of a file: "S"name for each entry of the section list, then for the unnamed section
 * and each name of the list (once), "L"name and "K"key"="value for every key of its list. */
static char dump[4 * BIG];
static size_t dump_len;
static void add(const char *text, size_t n) {
  if (dump_len + n < sizeof dump) {
    memcpy(dump + dump_len, text, n);
    dump_len += n;
  }
}
static void adds(const char *text) { add(text, strlen(text)); }

static void dump_section(const char *file, const char *section) {
  static char keys[BIG], value[BIG];
  DWORD n = GetPrivateProfileStringA(section, NULL, "\x01", keys, BIG, file);
  const char *k;
  adds("L");
  adds(section);
  adds("\n");
  if (n == 1 && keys[0] == 1) return; /* the default: no keys */
  /* Every name ends in a NUL, an empty one too: the list is the n characters given back. */
  for (k = keys; k < keys + n; k += strlen(k) + 1) {
    GetPrivateProfileStringA(section, k, "\x01", value, BIG, file);
    adds("K");
    adds(k);
    adds("=");
    adds(value);
    adds("\n");
  }
}

static void dump_file(const char *file) {
  static char names[BIG];
  const char *s, *t;
  dump_len = 0;
  GetPrivateProfileSectionNamesA(names, BIG, file);
  for (s = names; *s; s += strlen(s) + 1) {
    adds("S");
    adds(s);
    adds("\n");
  }
  dump_section(file, "");
  for (s = names; *s; s += strlen(s) + 1) {
    int seen = 0;
    for (t = names; t < s; t += strlen(t) + 1) {
      if (strcmp(s, t) == 0) seen = 1;
    }
    if (!seen) dump_section(file, s);
  }
}

static void put_utf8(const WCHAR *text, int chars) {
  static char utf8[4 * BIG];
  int n = chars ? WideCharToMultiByte(CP_UTF8, 0, text, chars, utf8, sizeof utf8, NULL, NULL) : 0;
  puthex(utf8, n > 0 ? (size_t)n : 0);
}

static void dump_key(const char *id, HKEY key, const WCHAR *path) {
  static BYTE data[4 * BIG];
  WCHAR name[16384];
  WCHAR *sub_path;
  DWORD i;
  fprintf(out, "E %s K ", id);
  put_utf8(path, (int)wcslen(path));
  fputc('\n', out);
  for (i = 0;; ++i) {
    DWORD name_len = 16384, data_len = sizeof data, type = 0;
    if (RegEnumValueW(key, i, name, &name_len, NULL, &type, data, &data_len) != ERROR_SUCCESS)
      break;
    fprintf(out, "E %s V ", id);
    put_utf8(path, (int)wcslen(path));
    fputc(' ', out);
    put_utf8(name, (int)name_len);
    fprintf(out, " %lu ", (unsigned long)type);
    if ((type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) && data_len % 2 == 0) {
      put_utf8((const WCHAR *)data, (int)(data_len / 2));
    } else {
      fputs("raw", out);
      puthex((const char *)data, data_len);
    }
    fputc('\n', out);
  }
  sub_path = malloc(sizeof(WCHAR) * (wcslen(path) + 16386));
  for (i = 0;; ++i) {
    DWORD name_len = 16384;
    HKEY sub;
    if (RegEnumKeyExW(key, i, name, &name_len, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
    wcscpy(sub_path, path);
    if (*path) wcscat(sub_path, L"\\");
    wcscat(sub_path, name);
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      dump_key(id, sub, sub_path);
      RegCloseKey(sub);
    }
  }
  free(sub_path);
}

int main(int argc, char **argv) {
  static char line[8 * BIG], a[BIG], b[BIG], c[BIG], buffer[BIG], file_buf[4096];
  char *file;
  FILE *in;
  if (argc != 3) {
    fprintf(stderr, "usage: win32_probe COMMANDS RESULTS\n");
    return 2;
  }
  in = fopen(argv[1], "rb");
  out = fopen(argv[2], "wb");
  if (!in || !out) {
    fprintf(stderr, "win32_probe: cannot open the command or result file\n");
    return 2;
  }
  while (fgets(line, sizeof line, in)) {
    char *field[8];
    int n = 0;
    char *p = strtok(line, " \r\n");
    char *section, *key, *value;
    while (p && n < 8) {
      field[n++] = p;
      p = strtok(NULL, " \r\n");
    }
    if (n == 0) continue;
    file = NULL;
    if (n >= 3 && strchr("RDW", field[0][0]) && field[0][1] == 0)
      unhex(field[2], file_buf, sizeof file_buf, &file);
    if (strcmp(field[0], "R") == 0 && n == 7) {
      unsigned size = (unsigned)atoi(field[6]);
      unhex(field[3], a, BIG, &section);
      unhex(field[4], b, BIG, &key);
      unhex(field[5], c, BIG, &value);
      memset(buffer, 0, sizeof buffer);
      {
        DWORD got = GetPrivateProfileStringA(section, key, value, buffer, size, file);
        fprintf(out, "R %s ", field[1]);
        puthex(buffer, got < size ? got : (size ? size - 1 : 0));
        fputc('\n', out);
      }
    } else if (strcmp(field[0], "D") == 0 && n == 3) {
      dump_file(file);
      fprintf(out, "D %s ", field[1]);
      puthex(dump, dump_len);
      fputc('\n', out);
    } else if (strcmp(field[0], "W") == 0 && n == 6) {
      unhex(field[3], a, BIG, &section);
      unhex(field[4], b, BIG, &key);
      unhex(field[5], c, BIG, &value);
      fprintf(out, "W %s %d\n", field[1],
              WritePrivateProfileStringA(section, key, value, file) ? 1 : 0);
    } else if (strcmp(field[0], "M") == 0 && n == 2) {
      STARTUPINFOA si;
      PROCESS_INFORMATION pi;
      memset(&si, 0, sizeof si);
      si.cb = sizeof si;
      unhex(field[1], a, BIG, &value);
      if (CreateProcessA(NULL, value, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, 120000);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        fprintf(out, "M 1\n");
      } else {
        fprintf(out, "M 0 %lu\n", (unsigned long)GetLastError());
      }
    } else if (strcmp(field[0], "A") == 0 && n == 7) {
      HKEY key_handle;
      DWORD type = (DWORD)atoi(field[4]), got_type = 0, size = 0;
      LONG status;
      char *name, *data, *asked;
      static char d[BIG];
      unhex(field[2], a, BIG, &value);
      unhex(field[6], d, BIG, &asked);
      unhex(field[3], b, BIG, &name);
      unhex(field[5], c, BIG, &data);
      status = RegCreateKeyExA(HKEY_CURRENT_USER, value, 0, NULL, REG_OPTION_NON_VOLATILE, 0x3F,
                               NULL, &key_handle, NULL);
      if (status == ERROR_SUCCESS) {
        if (type == 1 || type == 3 || type == 4) {
          RegSetValueExA(key_handle, name, 0, type, (const BYTE *)data,
                         type == 4 ? 4 : (DWORD)strlen(data));
        }
        memset(buffer, 0, sizeof buffer);
        size = sizeof buffer;
        status = RegQueryValueExA(key_handle, asked, NULL, &got_type, (BYTE *)buffer, &size);
        RegCloseKey(key_handle);
      }
      fprintf(out, "A %s %ld %lu ", field[1], (long)status, (unsigned long)got_type);
      puthex(buffer, status == ERROR_SUCCESS ? size : 0);
      fputc('\n', out);
    } else if (strcmp(field[0], "S") == 0 && n == 6) {
      DWORD type = (DWORD)atoi(field[4]);
      char *name, *data;
      unhex(field[3], b, BIG, &name);
      unhex(field[5], c, BIG, &data);
      fprintf(out, "S %s %ld\n", field[1],
              (long)RegSetValueExA(NULL, name, 0, type, (const BYTE *)data, (DWORD)strlen(data)));
    } else if (strcmp(field[0], "Z") == 0 && n == 2) {
      WCHAR path[4096];
      unhex(field[1], a, BIG, &value);
      MultiByteToWideChar(CP_UTF8, 0, value, -1, path, 4096);
      RegDeleteTreeW(HKEY_CURRENT_USER, path);
      RegDeleteKeyW(HKEY_CURRENT_USER, path);
    } else if (strcmp(field[0], "E") == 0 && n == 3) {
      WCHAR path[4096];
      HKEY key_handle;
      unhex(field[2], a, BIG, &value);
      MultiByteToWideChar(CP_UTF8, 0, value, -1, path, 4096);
      if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key_handle) != ERROR_SUCCESS) {
        fprintf(out, "E %s !\n", field[1]);
      } else {
        dump_key(field[1], key_handle, L"");
        RegCloseKey(key_handle);
      }
    } else if (strcmp(field[0], "T") == 0 && n == 1) {
      unsigned ch;
      for (ch = 1; ch < 0x10000; ++ch) {
        WCHAR wide[2] = {(WCHAR)ch, 0};
        char byte[8];
        BOOL defaulted = FALSE;
        int got;
        if (ch >= 0xD800 && ch < 0xE000) continue;
        got = WideCharToMultiByte(1252, 0, wide, 1, byte, sizeof byte, NULL, &defaulted);
        if (got != 1 || defaulted) byte[0] = '?';
        CharUpperW(wide);
        if (byte[0] != '?' || wide[0] != ch)
          fprintf(out, "T %04x %02x %04x\n", ch, (unsigned char)byte[0], (unsigned)wide[0]);
      }
      fprintf(out, "T .\n");
    } else {
      fprintf(stderr, "win32_probe: bad command: %s\n", field[0]);
      return 2;
    }
  }
  fclose(out);
  fclose(in);
  return 0;
}
