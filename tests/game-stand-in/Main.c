/* A stand-in for the game's dedicated server Main.exe, for the tests that start it under Wine.
 *
 * It reads its server configuration file as the game does, through the Win32 profile calls (a
 * 256-byte buffer for every text), and writes what it was given and what it read into a log.
 * Then it behaves as STAND_IN_MODE says, so that tests can stop it, keep it running or let it
 * start a program of its own.
 *
 * Environment (Wine passes the Unix environment on):
 *   STAND_IN_LOG         the log's Windows path; default C:\stand-in.log (in the prefix)
 *   STAND_IN_MODE        exit:N        end at once with exit code N (the default, exit:0)
 *                        ctrl-c:N      wait for Ctrl+C (SIGINT to its Unix process), then end
 *                                      with exit code N
 *                        ignore-ctrl-c take Ctrl+C and go on waiting, until it is killed
 *                        child         start this program again with STAND_IN_CHILD_MODE
 *                                      (default ignore-ctrl-c) and STAND_IN_CHILD_LOG (default
 *                                      the log's name + ".child"), wait for it, and end with
 *                                      its exit code
 *
 * The log is one "name=value" line each, written as it happens:
 *   pid=<process id>
 *   commandline=<GetCommandLineA()>
 *   argc=<n>, then argv[0]=... up to argv[n-1]=...
 *   file=<the last argument>          exists=1, or exists=0 and error=<GetLastError()>
 *   text.<Key>=<what GetPrivateProfileStringA gave>   for the keys read as text
 *   int.<Key>=<what GetPrivateProfileIntA gave>       for the keys read as integers
 *   mode=<the mode>
 *   child=<its process id>, child-exit=<its exit code>   in child mode
 *   waiting=ctrl-c                    once Ctrl+C would be taken
 *   event=ctrl-c (or ctrl-break, close, ...) when one came
 *   exit=<the exit code it ends with>
 * In values, "\" is written "\\" and every byte below 32 and 127 as \xHH; other bytes are the
 * ANSI code page's (Windows-1252) as they came.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static const char kSection[] = "server config file";

/* The nineteen keys in the order the tool writes them, each read as the game reads it: a text
 * with its default, or an integer with its default. */
struct Key {
    const char* name;
    int integer;
    const char* textDefault;
    int intDefault;
};

static const struct Key kKeys[] = {
    {"GameName", 0, "(untitled)", 0},
    {"MissionName", 0, "$", 0},
    {"ScriptName", 0, "$", 0},
    {"ConnectionName", 0, "$", 0},
    {"PPS", 1, NULL, 5},
    {"TimeLimit", 1, NULL, 0},
    {"KillGoal", 1, NULL, 0},
    {"RespawnTime", 1, NULL, 0},
    {"MaxPlayers", 1, NULL, 2},
    {"HostPort", 0, "0", 0},
    {"ZNOUsername", 0, "", 0},
    {"ZNOPassword", 0, "", 0},
    {"SendRotVel", 0, "0", 0},
    {"BrightPlayers", 0, "0", 0},
    {"UseSmoothing", 0, "0", 0},
    {"UseAutolag", 0, "0", 0},
    {"NoMultiBmp", 0, "0", 0},
    {"AccurateCollisions", 0, "0", 0},
    {"Peer2Peer", 0, "0", 0},
};

static FILE* g_log;
static HANDLE g_ctrlC;
static int g_ignoreCtrlC;

static void logLine(const char* name, const char* value) {
    const unsigned char* p;
    if (!g_log)
        return;
    fprintf(g_log, "%s=", name);
    for (p = (const unsigned char*)value; *p; ++p) {
        if (*p == '\\')
            fputs("\\\\", g_log);
        else if (*p < 32 || *p == 127)
            fprintf(g_log, "\\x%02X", *p);
        else
            fputc(*p, g_log);
    }
    fputc('\n', g_log);
    fflush(g_log);
}

static void logNumber(const char* name, long long value) {
    char text[32];
    snprintf(text, sizeof text, "%lld", value);
    logLine(name, text);
}

static const char* eventName(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
        return "ctrl-c";
    case CTRL_BREAK_EVENT:
        return "ctrl-break";
    case CTRL_CLOSE_EVENT:
        return "close";
    case CTRL_LOGOFF_EVENT:
        return "logoff";
    case CTRL_SHUTDOWN_EVENT:
        return "shutdown";
    default:
        return "other";
    }
}

/* Runs on a thread of its own; the main thread waits for the event it sets. */
static BOOL WINAPI onConsoleEvent(DWORD type) {
    logLine("event", eventName(type));
    if (!g_ignoreCtrlC)
        SetEvent(g_ctrlC);
    return TRUE;
}

static const char* environmentOr(const char* name, const char* fallback, char* buffer, DWORD size) {
    const DWORD got = GetEnvironmentVariableA(name, buffer, size);
    return got > 0 && got < size ? buffer : fallback;
}

static void readConfiguration(const char* file) {
    char name[64];
    size_t i;
    for (i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
        const struct Key* key = &kKeys[i];
        if (key->integer) {
            const UINT value = GetPrivateProfileIntA(kSection, key->name, key->intDefault, file);
            snprintf(name, sizeof name, "int.%s", key->name);
            logNumber(name, (INT)value);
        } else {
            char value[256];
            GetPrivateProfileStringA(kSection, key->name, key->textDefault, value, sizeof value,
                                     file);
            snprintf(name, sizeof name, "text.%s", key->name);
            logLine(name, value);
        }
    }
}

static void reportFile(const char* file) {
    const HANDLE handle = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    logLine("file", file);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        logLine("exists", "0");
        logNumber("error", error);
        return;
    }
    CloseHandle(handle);
    logLine("exists", "1");
}

static int runChild(const char* log) {
    char self[MAX_PATH];
    char mode[64];
    char defaultLog[MAX_PATH + 16];
    char childLog[MAX_PATH + 16];
    char commandLine[MAX_PATH + 64];
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    DWORD code = 1;

    GetModuleFileNameA(NULL, self, sizeof self);
    SetEnvironmentVariableA(
        "STAND_IN_MODE", environmentOr("STAND_IN_CHILD_MODE", "ignore-ctrl-c", mode, sizeof mode));
    snprintf(defaultLog, sizeof defaultLog, "%s.child", log);
    SetEnvironmentVariableA(
        "STAND_IN_LOG", environmentOr("STAND_IN_CHILD_LOG", defaultLog, childLog, sizeof childLog));
    snprintf(commandLine, sizeof commandLine, "\"%s\" -child", self);
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(self, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        logNumber("child-error", GetLastError());
        return 1;
    }
    logNumber("child", process.dwProcessId);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    logNumber("child-exit", code);
    return (int)code;
}

int main(int argc, char** argv) {
    char logBuffer[MAX_PATH];
    char modeBuffer[64];
    const char* log =
        environmentOr("STAND_IN_LOG", "C:\\stand-in.log", logBuffer, sizeof logBuffer);
    const char* mode = environmentOr("STAND_IN_MODE", "exit:0", modeBuffer, sizeof modeBuffer);
    char name[32];
    int i;
    int code = 0;

    g_log = fopen(log, "wb");
    logNumber("pid", GetCurrentProcessId());
    logLine("commandline", GetCommandLineA());
    logNumber("argc", argc);
    for (i = 0; i < argc; ++i) {
        snprintf(name, sizeof name, "argv[%d]", i);
        logLine(name, argv[i]);
    }
    if (argc > 1 && argv[argc - 1][0] != '-') {
        reportFile(argv[argc - 1]);
        readConfiguration(argv[argc - 1]);
    }
    logLine("mode", mode);

    if (strncmp(mode, "exit:", 5) == 0) {
        code = atoi(mode + 5);
    } else if (strncmp(mode, "ctrl-c:", 7) == 0 || strcmp(mode, "ignore-ctrl-c") == 0) {
        g_ignoreCtrlC = mode[0] == 'i';
        code = g_ignoreCtrlC ? 0 : atoi(mode + 7);
        g_ctrlC = CreateEventA(NULL, TRUE, FALSE, NULL);
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
        logLine("waiting", "ctrl-c");
        WaitForSingleObject(g_ctrlC, INFINITE);
    } else if (strcmp(mode, "child") == 0) {
        code = runChild(log);
    } else {
        logLine("unknown-mode", mode);
        code = 2;
    }
    logNumber("exit", code);
    if (g_log)
        fclose(g_log);
    return code;
}
