#pragma once
// A thread-safe line writer over a text file: every line starts with a time prefix and
// "Info: " or "Error: ", and is written whole at the end of the file at once, also when other
// processes write the same file (see CSharedLogFile). The sink library owns the log
// object and lends it to the engine library, which calls it only through the virtual operations
// below; their declaration order is the contract between the two libraries and must not change.

#include "common/SharedLogFile.h"
#include "common/VYRException.h"
#include "platform/win32/ModuleFile.h"
#include "platform/win32/WinTypes.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// The locking model of a log object used from any thread: a re-entrant lock, since operations
// that hold it call other operations of the object. It guards opening, closing and rotating; a
// line takes no lock of the object (the file keeps appends whole on its own), so the threads of a
// busy service never wait on each other to log.
struct FreeThreadedModel
{
    using CriticalSection = std::recursive_mutex;
};

template <class ThreadModel> class CVYRReportFile2T
{
public:
    CVYRReportFile2T() = default;
    CVYRReportFile2T(const CVYRReportFile2T&) = delete;
    CVYRReportFile2T& operator=(const CVYRReportFile2T&) = delete;

    virtual ~CVYRReportFile2T() = default;

    // Opens the log for appending or, with `truncate`, empties it; a new or empty file gets the
    // header. TRUE when the log is ready. A null module stands for the main program.
    virtual BOOL Open(BOOL truncate, HMODULE module)
    {
        std::lock_guard lock(m_lock);
        if (m_file.IsOpen())
            return TRUE;
        m_errorWritten = false;
        m_resourceInstance = module;
        // A header that cannot be written leaves the file open: the lines after it may fit.
        m_file.Open(GetFileName(), truncate != FALSE, [this] { return GetHeader() + '\n'; });
        return m_file.IsOpen() ? TRUE : FALSE;
    }

    virtual void Close()
    {
        std::lock_guard lock(m_lock);
        m_file.Close();
    }

    virtual std::string GetFileName() const = 0;
    virtual std::string GetHeader() const = 0;
    virtual std::string GetTimePrefix() const { return {}; }
    virtual std::string GetInfoPrefix() const { return "Info: "; }
    virtual std::string GetErrorPrefix() const { return "Error: "; }

    virtual void InfoById(UINT id)
    {
        IgnoringFailures([&] { WriteInfoLine(LoadText(id)); });
    }

    virtual void Info(const char* text)
    {
        IgnoringFailures([&] { WriteInfoLine(text != nullptr ? text : ""); });
    }

    virtual void InfoFormatById(UINT id, ...)
    {
        va_list arguments;
        va_start(arguments, id);
        IgnoringFailures([&] { WriteInfoLine(FormatArguments(LoadText(id).c_str(), arguments)); });
        va_end(arguments);
    }

    virtual void InfoFormat(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list arguments;
        va_start(arguments, format);
        IgnoringFailures([&] { WriteInfoLine(FormatArguments(format, arguments)); });
        va_end(arguments);
    }

    virtual void ErrorById(UINT id)
    {
        IgnoringFailures([&] { WriteErrorLine(LoadText(id)); });
    }

    virtual void Error(const char* text)
    {
        IgnoringFailures([&] { WriteErrorLine(text != nullptr ? text : ""); });
    }

    virtual void ErrorFormatById(UINT id, ...)
    {
        va_list arguments;
        va_start(arguments, id);
        IgnoringFailures([&] { WriteErrorLine(FormatArguments(LoadText(id).c_str(), arguments)); });
        va_end(arguments);
    }

    virtual void ErrorFormat(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list arguments;
        va_start(arguments, format);
        IgnoringFailures([&] { WriteErrorLine(FormatArguments(format, arguments)); });
        va_end(arguments);
    }

    virtual void WriteInfoLine(std::string text)
    {
        IgnoringFailures([&] { WriteLine(GetInfoPrefix(), text); });
    }

    virtual void WriteErrorLine(std::string text)
    {
        IgnoringFailures(
            [&]
            {
                m_errorWritten.store(true);
                WriteLine(GetErrorPrefix(), text);
            });
    }

    // Holds the lines that the calling thread writes to this log while it lives and writes them
    // at its end in one go: the lines of a message stay together in the log, and the file's lock
    // and a write are paid once for them, not once a line. A line written on another thread
    // meanwhile goes out at once. A thread holds the lines of one log at a time; a second log's
    // hold on the same thread leaves that log's lines going out at once.
    class CHeldLines
    {
    public:
        explicit CHeldLines(CVYRReportFile2T& log)
            : m_log(log), m_holding(m_log.HoldLinesOfThisThread(m_lines))
        {
        }
        ~CHeldLines()
        {
            if (m_holding)
                m_log.WriteHeldLinesOfThisThread(m_lines);
        }
        CHeldLines(const CHeldLines&) = delete;
        CHeldLines& operator=(const CHeldLines&) = delete;

    private:
        CVYRReportFile2T& m_log;
        std::string m_lines;
        bool m_holding;
    };

    BOOL IsOpen() { return m_file.IsOpen() ? TRUE : FALSE; }

    // One error line for an exception: its message (at most 254 characters), its source file
    // without the folder, and its line.
    void LogException(const CVYRException& exception)
    {
        char message[255] = {};
        exception.GetErrorMessage(message, sizeof message);
        const std::string& file = exception.GetFileName();
        const std::size_t slash = file.find_last_of("\\/");
        const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        ErrorFormat("%s, File: %s, Line: %d", message, name.c_str(), exception.GetLine());
    }

    // Whether an error line was asked for since the log was last opened; another thread may be
    // writing an error line at this moment.
    bool IsErrorWritten() const { return m_errorWritten.load(); }

protected:
    mutable typename ThreadModel::CriticalSection m_lock;
    std::atomic<bool> m_errorWritten{false};
    CSharedLogFile m_file;
    HMODULE m_resourceInstance = nullptr;

private:
    // A log line that cannot be written (out of memory, a failed lock) must never fail the
    // caller: logging is never the reason a message is lost.
    template <class Action> static void IgnoringFailures(Action action) noexcept
    {
        try
        {
            action();
        }
        catch (...)
        {
        }
    }

    // Our modules carry no string tables, so every id reads as a missing string: empty.
    std::string LoadText(UINT /*id*/) const { return {}; }

    // printf formatting into a buffer of exactly the size the text needs; empty when the
    // format cannot be counted.
    static std::string FormatArguments(const char* format, va_list arguments)
    {
        if (format == nullptr)
            return {};
        va_list counting;
        va_copy(counting, arguments);
        const int length = std::vsnprintf(nullptr, 0, format, counting);
        va_end(counting);
        if (length < 0)
            return {};
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
        return std::string(buffer.data(), static_cast<std::size_t>(length));
    }

    // The lines the calling thread holds (CHeldLines), and the log they are for. Plain pointers:
    // a thread-local object with a destructor would keep the library from ever being unloaded.
    struct CHeldSlot
    {
        const CVYRReportFile2T* log = nullptr;
        std::string* lines = nullptr;
    };
    static inline thread_local CHeldSlot t_held{};

    void WriteLine(const std::string& prefix, std::string& text)
    {
        if (!m_file.IsOpen())
            return;
        for (char& ch : text)
            if (ch == '\r' || ch == '\n')
                ch = ' ';
        std::string line = GetTimePrefix() + prefix + text + '\n';
        if (t_held.log == this)
            *t_held.lines += line;
        else
            m_file.Append(line);
    }

    bool HoldLinesOfThisThread(std::string& lines) noexcept
    {
        if (t_held.log != nullptr)
            return false;
        t_held = {this, &lines};
        return true;
    }

    void WriteHeldLinesOfThisThread(const std::string& lines) noexcept
    {
        t_held = {};
        IgnoringFailures(
            [&]
            {
                if (m_file.IsOpen() && !lines.empty())
                    m_file.Append(lines);
            });
    }
};
