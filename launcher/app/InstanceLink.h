#pragma once
// The instance policy of res\data\event and the hand-over of a refused second start's command line
// to the running launcher.
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#pragma pack(push, 4)
struct InstanceParamBlock {
    int32_t reserved1;
    int32_t reserved2;
    int32_t length;   // bytes of text copied, NUL included; above 0: a block is waiting
    char text[2048];  // UTF-8 of the sender's command line, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(InstanceParamBlock) == 2060, "the block layout is shared between processes");

class InstanceLink {
  public:
    explicit InstanceLink(const std::wstring& name);
    ~InstanceLink();
    InstanceLink(const InstanceLink&) = delete;
    InstanceLink& operator=(const InstanceLink&) = delete;

    // 0 may run; -1 refused; -2 no place of the multi-launcher count could be made.
    int CheckInstance();
    // After a refusal: the limit of several launchers was reached (else one launcher runs).
    bool LimitReached() const { return limitReached_; }
    int Limit() const { return limit_; }
    // After a refusal with -2: the system's error of the last place that could not be made (another
    // program holds an object of another kind, or of another account, under its name).
    DWORD PlaceError() const { return placeError_; }
    // The notice of a reached limit; waits for its OK.
    static void ShowLimitNotice();
    // How long this start waited for an ending launcher before it ran as the first (0: none).
    DWORD WaitedForEndingMs() const { return waitedForEnding_; }
    // The longest wait of a start for a launcher whose exit has begun to give the lock back.
    static constexpr DWORD kEndingWaitMs = 15000;
    int ActivateRunningInstance();
    bool SendCommandLine();
    // What became of the last hand-over, for the refused start's log: to whom and whether its
    // listener took the block.
    const std::wstring& HandOverReport() const { return handOverReport_; }
    // The run's exit began: no hand-over or activation reaches the window any more, and a start
    // that meets this launcher waits for its end (Stop) and then runs as the first.
    void BeginEnding();
    // Any thread: no process of the game runs any more (gone), or one runs again (the game came
    // back, or it was forgotten for a new start). While it is gone, a start that meets this
    // launcher waits for its end as after BeginEnding (and says so through LaterStartEvent);
    // once the exit began or the link stopped, nothing changes.
    void NoteGameGone(bool gone);
    // A new handle (the caller closes it) to the event a start that waits for this launcher's end
    // sets; null when this launcher is not the one later starts meet.
    HANDLE LaterStartEvent();
    void Register(HWND hwnd, UINT activateMsg, UINT paramMsg);
    bool StartListening();
    bool ReadParamBlock(InstanceParamBlock& out);
    bool Stop(DWORD ms);
    bool Relaunch(const std::wstring& arguments);

    const std::wstring& sguid() const { return sguid_; }
    // Why res\data\event did not parse ("" when it did or when there is none); its whole text is
    // then the sguid, and one instance runs.
    const std::string& PolicyFileError() const { return policyFileError_; }
    bool IsSecondary() const { return secondary_; }
    // Why the last hand-over (SendCommandLine) handed nothing to the running launcher; "" when it
    // did.
    const std::wstring& HandOverError() const { return handOverError_; }
    // The longest wait for the parameter block's lock, on either side: any program of the session
    // can open and hold it, and neither a refused start nor the listener may hang on it.
    static constexpr DWORD kParamLockWaitMs = 3000;

    // The text of a block that the listener posted to the window with the parameter message
    // (wParam the block, lParam its size), and the block is freed. Any program of the session can
    // post that message with any value, so only a block this link handed out and has not taken back
    // is read; for anything else the result is false and nothing is read or freed.
    bool TakePostedText(WPARAM wParam, LPARAM lParam, std::string* text);
    // Builds the text of a block: UTF-8 of a wide command line cut on a character boundary to at
    // most 2,047 bytes, NUL-terminated; returns the length field (bytes with the NUL).
    static int32_t FillBlockText(const std::wstring& commandLine, InstanceParamBlock& block);

  private:
    std::wstring ObjectName(const wchar_t* part) const;
    // Takes a free place of the limit's; false when none is free (limitReached_) or none could be
    // made.
    bool TakePlace(int limit);
    // The running launcher's exit has begun (BeginEnding), or its game has gone (NoteGameGone).
    bool RunningLauncherEnds() const;
    // Waits, at most kEndingWaitMs, for an ending launcher to give the lock back; true when this
    // start then holds it. False at once when that launcher's game runs again: the start is then
    // refused and hands its command line over.
    bool WaitForEndingLauncher(const std::wstring& mutexName);
    // The ending mark (and the later start's event) held while ending, under m_markLock.
    void MarkEndingLocked();
    // SendCommandLine's work; handOverError_ says why it handed nothing.
    bool WriteCommandLine();
    static DWORD WINAPI ListenThread(void* self);
    // A copy of the block, registered as handed out; null when out of memory.
    InstanceParamBlock* HandOutBlock(const InstanceParamBlock& block);
    // Takes back a block whose message could not be posted.
    void TakeBackBlock(InstanceParamBlock* block);
    // Frees the blocks still handed out (their messages, if any still wait, are then ignored).
    void FreeHandedOutBlocks();

    std::wstring name_;
    std::wstring sguid_;
    std::string policyFileError_;
    std::wstring handOverError_;
    std::wstring handOverReport_;
    bool limitReached_ = false;
    int limit_ = 0;
    DWORD placeError_ = 0;
    DWORD waitedForEnding_ = 0;
    // Held from the exit's start (or while no process of the game runs) to Stop: its name says
    // "the running launcher is ending". Guarded by markLock_: the game's watch sets it from its
    // own thread.
    std::mutex markLock_;
    HANDLE endingEvent_ = nullptr;
    // Set by a start that waits for this launcher's end (named; auto-reset).
    HANDLE laterStart_ = nullptr;
    bool ending_ = false;   // BeginEnding was called
    bool stopped_ = false;  // Stop was called
    HANDLE mutex_ = nullptr;
    HANDLE paramMapping_ = nullptr;
    HANDLE paramMutex_ = nullptr;
    HANDLE thread_ = nullptr;
    HANDLE shutdownEvent_ = nullptr;
    HANDLE paramEvent_ = nullptr;
    HANDLE activateEvent_ = nullptr;
    volatile HWND window_ = nullptr;
    volatile UINT activateMsg_ = 0;
    volatile UINT paramMsg_ = 0;
    bool secondary_ = false;
    // This launcher's place under the multi-launcher policy: a named mutex per place, owned by the
    // window thread; the system gives it back when the process ends, however it ends.
    HANDLE place_ = nullptr;
    // The blocks posted to the window and not yet taken by it (the listener adds, the window takes).
    std::mutex postedLock_;
    std::set<InstanceParamBlock*> posted_;
};
