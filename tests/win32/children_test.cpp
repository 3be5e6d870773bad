// The child-process registry under Wine with real child processes: this
// program starts copies of itself that exit with a given code or sleep.
#include "layer_fixture.h"

#include "tn_win32.h"

#include <cstdlib>
#include <string>

namespace {

// The tests start copies of this executable as real processes, hand their handles to the registry
// and poll it by number for the exit status. Each child comes with two handles to the same
// process: the registry is given one, and the test keeps the other so that it can wait, read the
// exit code or terminate on its own account. A test waits for the end before it polls for a
// status, since a poll made earlier reports 0. In a started copy, main acts on the child argument
// before the test runner is reached, so a child never runs the tests.
struct Child {
    HANDLE registry_handle = nullptr;  // handed to the registry
    HANDLE own = nullptr;              // ours, for waiting
    int pid = 0;
};

// Starts this program with `args`; the child's handle is duplicated so that
// the test can wait for it while the registry owns the original.
Child spawn(const std::string& args) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The path is quoted because it may contain spaces. The arguments are widened char by char,
    // which is enough for the ASCII used here. The string must be writable, as CreateProcessW may
    // modify its command line.
    std::wstring cmd = L"\"" + std::wstring(self) + L"\" " + std::wstring(args.begin(), args.end());
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    Child c;
    // On failure the caller gets pid 0 and two null handles.
    if (!CreateProcessW(self, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return c;
    CloseHandle(pi.hThread);
    c.registry_handle = pi.hProcess;
    DuplicateHandle(GetCurrentProcess(), pi.hProcess, GetCurrentProcess(), &c.own, 0, FALSE, DUPLICATE_SAME_ACCESS);
    c.pid = int(pi.dwProcessId);
    return c;
}

// The limit of 20 seconds is shorter than the sleeping child's 60, so a child that was not killed
// makes this false instead of ending by itself in time.
bool wait_end(const Child& c) { return WaitForSingleObject(c.own, 20000) == WAIT_OBJECT_0; }

}  // namespace

WTEST(exit_codes_are_reported_once_as_their_low_byte) {
    struct Row {
        const char* name;
        // Windows keeps the full code, the registry reports code & 0xff: 300 is 0x12c, whose low
        // byte 0x2c is 44.
        int code;
        int status;
    } rows[] = {{"0", 0, 0}, {"3", 3, 3}, {"300", 300, 44}, {"255", 255, 255}};
    for (const Row& r : rows) {
        Child c = spawn("--child-exit " + std::to_string(r.code));
        if (!WCHECK(c.pid > 0, r.name)) continue;
        tn_win32_register_child(c.pid, c.registry_handle);
        WCHECK(wait_end(c), r.name);
        // No row expects -7, so a status that was never written shows up.
        int status = -7;
        WCHECK_EQ(tn_win32_child_exited(c.pid, &status), c.pid, r.name);
        WCHECK_EQ(status, r.status, r.name);
        WCHECK_EQ(tn_win32_child_exited(c.pid, &status), -1, std::string(r.name) + ": second poll");
        CloseHandle(c.own);
    }
    WCHECK_EQ(tn_win32_child_exited(123456789, nullptr), -1, "never registered");
}

WTEST(running_and_killed_children) {
    Child c = spawn("--child-sleep");
    tn_win32_register_child(c.pid, c.registry_handle);
    int status = -7;
    WCHECK_EQ(tn_win32_child_exited(c.pid, &status), 0, "running");
    WCHECK_EQ(status, -7, "status untouched while running");
    WCHECK_EQ(tn_win32_kill_child(c.pid), 0, "kill registered");
    WCHECK(wait_end(c), "killed child ends");
    WCHECK_EQ(tn_win32_child_exited(c.pid, &status), c.pid, "killed child reported");
    WCHECK_EQ(status, 1, "with status 1");
    CloseHandle(c.own);

    Child stray = spawn("--child-sleep");
    // This child was never registered, so the test still owns both handles and closes both below.
    WCHECK_EQ(tn_win32_kill_child(stray.pid), 0, "unregistered id is opened by id");
    WCHECK(wait_end(stray), "it ends");
    DWORD code = 0;
    GetExitCodeProcess(stray.own, &code);
    WCHECK_EQ(int(code), 1, "exit code 1");
    CloseHandle(stray.own);
    CloseHandle(stray.registry_handle);
    WCHECK_EQ(tn_win32_kill_child(0x7ffffff0), -1, "no such process");
}

WTEST(exit_code_259_looks_running_and_a_second_registration_wins) {
    Child odd = spawn("--child-exit 259");
    tn_win32_register_child(odd.pid, odd.registry_handle);
    WCHECK(wait_end(odd), "ended");
    // 259 is the value Windows gives as the exit code of a process that is still running, so this
    // ended child cannot be told from a live one by its code.
    WCHECK_EQ(tn_win32_child_exited(odd.pid, nullptr), 0, "STILL_ACTIVE code");
    WCHECK_EQ(tn_win32_child_exited(odd.pid, nullptr), 0, "on every poll");
    CloseHandle(odd.own);

    Child sleeper = spawn("--child-sleep");
    Child quick = spawn("--child-exit 9");
    // The key is no real process id: the registry finds the handle by the number it was registered
    // under and returns that number.
    const int key = 4242;
    tn_win32_register_child(key, sleeper.registry_handle);
    tn_win32_register_child(key, quick.registry_handle);
    WCHECK(wait_end(quick), "quick ended");
    int status = -1;
    WCHECK_EQ(tn_win32_child_exited(key, &status), key, "second handle is polled");
    WCHECK_EQ(status, 9, "its status");
    // Ended through the test's own handle, because the key now leads to the other child.
    TerminateProcess(sleeper.own, 0);
    wait_end(sleeper);
    for (HANDLE h : {sleeper.own, quick.own, sleeper.registry_handle}) CloseHandle(h);
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child-exit") ExitProcess(UINT(std::atoi(argv[2])));
    if (argc == 2 && std::string(argv[1]) == "--child-sleep") {
        Sleep(60000);
        return 0;
    }
    return wtest::run_all(argc, argv);
}
