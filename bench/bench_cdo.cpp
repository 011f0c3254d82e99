// Opening and saving a message through the CDO message class, unchanged and with a disclaimer put
// into its text and HTML bodies, for a small mail and for one with a 10 MB attachment. Each is
// measured against a peer in the same run: reading the same content out of the stream and
// writing it back, which is the least any open and save must do. Peak memory is measured in a
// child process per case, as the growth of the heap over the stream that holds the message, and
// printed as a multiple of the message size.

#include "bench/MemoryFigures.h"
#include "engine/MailMsgStream.h"
#include "platform/cdo/Cdo.h"
#include "platform/com/ComCreate.h"
#include "platform/com/ComPtrT.h"
#include "platform/com/Stream.h"
#include "platform/smtpsvc/MailMessage.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

namespace
{
// The message content as the SMTP service holds it: its message object, behind the stream the
// engine lays over it.
IStream* NewStream(const std::string& content)
{
    CMailMessage* message = CMailMessage::Create();
    message->SetContent(content);
    auto* stream = new CMailMsgStream(message);
    stream->AddRef();
    message->Release();
    return stream;
}

std::string Base64Lines(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(bytes.size() / 3 * 4 + bytes.size() / 57 * 2 + 8);
    for (size_t i = 0; i < bytes.size(); i += 57)
    {
        const size_t end = std::min(bytes.size(), i + 57);
        for (size_t j = i; j < end; j += 3)
        {
            const unsigned a = static_cast<unsigned char>(bytes[j]);
            const unsigned b = j + 1 < end ? static_cast<unsigned char>(bytes[j + 1]) : 0;
            const unsigned c = j + 2 < end ? static_cast<unsigned char>(bytes[j + 2]) : 0;
            out += kAlphabet[a >> 2];
            out += kAlphabet[((a & 3) << 4) | (b >> 4)];
            out += j + 1 < end ? kAlphabet[((b & 15) << 2) | (c >> 6)] : '=';
            out += j + 2 < end ? kAlphabet[c & 63] : '=';
        }
        out += "\r\n";
    }
    return out;
}

// A mail as Outlook writes one: text and HTML alternatives, optionally with an attachment.
std::string Message(size_t textLength, size_t attachmentSize)
{
    std::string text;
    while (text.size() < textLength)
        text += "Dear colleague, please find the quarterly figures below. K=C3=B6ln office.\r\n";
    std::string content = "From: Anna Example <anna@example.com>\r\nTo: bert@example.org\r\n"
                          "Subject: Quarterly figures\r\nDate: Mon, 14 Dec 2026 10:00:00 +0100\r\n"
                          "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
                          "--mix\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
                          "--alt\r\nContent-Type: text/plain; charset=utf-8\r\n"
                          "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                          text +
                          "\r\n--alt\r\nContent-Type: text/html; charset=utf-8\r\n"
                          "Content-Transfer-Encoding: quoted-printable\r\n\r\n<html><body><p>" +
                          text + "</p></body></html>\r\n--alt--\r\n";
    if (attachmentSize > 0)
    {
        std::mt19937 random(7);
        std::string bytes(attachmentSize, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        content += "--mix\r\nContent-Type: application/pdf; name=\"figures.pdf\"\r\n"
                   "Content-Disposition: attachment; filename=\"figures.pdf\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n" +
                   Base64Lines(bytes);
    }
    return content + "--mix--\r\n";
}

enum class Work
{
    PlainReadWrite,
    CreateOnly,
    Unchanged,
    Disclaimer,
};

// The peer: the content read out of the stream into a buffer and written back.
void PlainReadWrite(IStream* stream, size_t size)
{
    std::string buffer(size, '\0');
    stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    ULONG done = 0;
    for (size_t offset = 0; offset < size; offset += done)
        stream->Read(buffer.data() + offset, static_cast<ULONG>(std::min<size_t>(65536, size - offset)),
                     &done);
    stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    stream->Write(buffer.data(), static_cast<ULONG>(size), &done);
    stream->SetSize(ULARGE_INTEGER{size});
    stream->Commit(STGC_DEFAULT);
}

void Check(HRESULT result, const char* what)
{
    if (FAILED(result))
    {
        std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(result));
        std::exit(1);
    }
}

CComPtrT<IMessage> CreateMessage()
{
    CComPtrT<IMessage> message;
    Check(CoCreateInstance(CLSID_CdoMessage, nullptr, CLSCTX_INPROC_SERVER, IID_IMessage, message.OutVoid()),
          "CoCreateInstance");
    return message;
}

void OpenAndSave(IStream* stream, bool disclaimer)
{
    CComPtrT<IMessage> message = CreateMessage();
    CComPtrT<IDataSource> source;
    Check(message->get_DataSource(&source), "get_DataSource");
    BSTR name = SysAllocString(u"IStream");
    Check(source->OpenObject(stream, name), "OpenObject");
    SysFreeString(name);
    if (disclaimer)
    {
        BSTR text = nullptr;
        Check(message->get_TextBody(&text), "get_TextBody");
        std::u16string body = BstrToString(text) + u"\r\n-- \r\nThis e-mail is confidential.\r\n";
        SysFreeString(text);
        text = SysAllocString(body);
        Check(message->put_TextBody(text), "put_TextBody");
        SysFreeString(text);
        Check(message->get_HTMLBody(&text), "get_HTMLBody");
        std::u16string html = BstrToString(text);
        SysFreeString(text);
        html.insert(std::min(html.size(), html.rfind(u"</body>")), u"<p>This e-mail is confidential.</p>");
        text = SysAllocString(html);
        Check(message->put_HTMLBody(text), "put_HTMLBody");
        SysFreeString(text);
    }
    Check(source->Save(), "Save");
}

void Run(Work work, IStream* stream, size_t size)
{
    if (work == Work::PlainReadWrite)
        PlainReadWrite(stream, size);
    else if (work == Work::CreateOnly)
        CreateMessage();
    else
        OpenAndSave(stream, work == Work::Disclaimer);
}

// Mean seconds per run over at least half a second (and at least three runs).
double SecondsPerRun(Work work, const std::string& content)
{
    using Clock = std::chrono::steady_clock;
    int runs = 0;
    auto elapsed = Clock::duration::zero();
    while (runs < 3 || elapsed < std::chrono::milliseconds(500))
    {
        auto* stream = NewStream(content);
        const auto start = Clock::now();
        Run(work, stream, content.size());
        elapsed += Clock::now() - start;
        stream->Release();
        ++runs;
    }
    return std::chrono::duration<double>(elapsed).count() / runs;
}

// The peak growth of the heap during one run, in a child process: the library is loaded and the
// stream with the content is in place first. Negative when it cannot be counted.
double PeakGrowthBytes(Work work, const std::string& content)
{
    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0)
    {
        close(channel[0]);
        // Load the library and its dependencies with a small message first.
        const std::string warmUp = Message(100, 0);
        auto* small = NewStream(warmUp);
        Run(work, small, warmUp.size());
        small->Release();
        double growth = -1;
        if (HeapCounter::Counts())
        {
            auto* stream = NewStream(content);
            const long long before = HeapCounter::LiveBytes();
            HeapCounter::ResetPeak();
            Run(work, stream, content.size());
            growth = static_cast<double>(HeapCounter::PeakBytes() - before);
        }
        [[maybe_unused]] const ssize_t written = write(channel[1], &growth, sizeof growth);
        _exit(0);
    }
    close(channel[1]);
    double growth = -1;
    if (read(channel[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return growth;
}

std::string PeakText(double peak, size_t size)
{
    if (peak < 0)
        return "peak memory not counted (sanitizer build)";
    char text[96];
    std::snprintf(text, sizeof text, "peak memory +%.0f KB (%.2fx message size)", peak / 1024, peak / size);
    return text;
}

void Measure(const char* name, const std::string& content)
{
    const double peer = SecondsPerRun(Work::PlainReadWrite, content);
    const double peerPeak = PeakGrowthBytes(Work::PlainReadWrite, content);
    std::printf("%s (%.1f KB): plain read+write %.3f ms, %s\n", name, content.size() / 1024.0, peer * 1e3,
                PeakText(peerPeak, content.size()).c_str());
    for (const auto& [work, label] : {std::pair{Work::CreateOnly, "CoCreateInstance only"},
                                      std::pair{Work::Unchanged, "open+save unchanged"},
                                      std::pair{Work::Disclaimer, "open+disclaimer+save"}})
    {
        const double seconds = SecondsPerRun(work, content);
        const double peak = PeakGrowthBytes(work, content);
        std::printf("  %-22s %9.3f ms  %7.2fx plain read+write   %s\n", label, seconds * 1e3, seconds / peer,
                    PeakText(peak, content.size()).c_str());
    }
}
} // namespace

int main()
{
    // A platform root of its own, where the library is registered as the install step does.
    std::string root = (std::filesystem::temp_directory_path() / "vyr-bench-cdo-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr)
        return 1;
    setenv("VYR_PLATFORM_ROOT", root.c_str(), 1);
    void* library = dlopen(VYR_CDO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto registerServer =
        library != nullptr ? reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer")) : nullptr;
    if (registerServer == nullptr || FAILED(registerServer()))
    {
        std::fprintf(stderr, "cannot register %s\n", VYR_CDO_LIBRARY);
        return 1;
    }

    Measure("small mail", Message(1700, 0));
    Measure("mail with a 10 MB attachment", Message(1700, 10 * 1024 * 1024));

    dlclose(library);
    std::filesystem::remove_all(root);
    return 0;
}
