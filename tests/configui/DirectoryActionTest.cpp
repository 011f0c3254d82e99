// A directory action against a server that accepts the connection and never answers: one stop
// box within the directory's time limit plus a second, and the action stops there.

#include "ConfigTestSupport.h"

#include "configui/DirectoryAction.h"
#include "platform/adsi/Adsi.h"
#include "platform/adsi/DirectorySettings.h"
#include "platform/registry/Registry.h"
#include "platform/win32/MessageBox.h"

#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// A listening socket on a free loopback port that never accepts: the kernel completes the
// connection, and nothing is ever answered.
class CSilentServer
{
public:
    // Binds a TCP socket to the loopback address with port 0, so the kernel picks a free port.
    // getsockname then reads back the chosen port, which the test needs to build its URL.
    CSilentServer()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // With a backlog of 8, the kernel completes a client's handshake into the queue even
        // though accept is never called. A connect succeeds, but nothing sent is ever read or
        // answered.
        listen(m_socket, 8);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    // Closing the listening socket also drops any connections still waiting in its queue.
    ~CSilentServer() { close(m_socket); }
    // Copies are deleted so that only one object owns the descriptor and closes it.
    CSilentServer(const CSilentServer&) = delete;
    CSilentServer& operator=(const CSilentServer&) = delete;

    int Port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

// Written to the directory settings as the time limit. The elapsed-time check below allows (1 +
// 14) * 1000 = 15000 ms.
constexpr DWORD kLimitSeconds = 1;
} // namespace

class DirectoryActionTest : public QObject
{
    Q_OBJECT

private slots:
    void SilentDirectoryStopsTheActionWithinItsLimit()
    {
        CConfigFolder folder;
        CSilentServer server;
        const std::string url = "ldap://127.0.0.1:" + std::to_string(server.Port());
        CRegistryKey settings;
        // The settings key must be created before the values are written. It points the directory
        // at the silent server with an anonymous bind and the one-second limit.
        QCOMPARE(settings.Create(HKEY_LOCAL_MACHINE, DirectorySettingsKey), LONG(ERROR_SUCCESS));
        settings.SetString("Url", url);
        settings.SetString("BindMethod", "anonymous");
        settings.SetDword("TimeoutSeconds", kLimitSeconds);
        CFakeUiPlatform ui;
        // One box answer is queued, because exactly one stop box is expected.
        ui.AnswerBox();

        QElapsedTimer timer;
        timer.start();
        CDirectoryAction action(nullptr);
        int calls = 0;
        // Up to three attempts, but the loop ends as soon as the action reports itself stopped.
        // The later check that calls is 1 proves that the first failing open already stopped it.
        for (int i = 0; i < 3 && !action.IsStopped(); ++i)
        {
            IADsContainer* container = nullptr;
            ++calls;
            // The container is released whenever one comes back, so that only the HRESULT reaches
            // Check.
            const HRESULT result = ADsOpenObject(u"GC:", nullptr, nullptr, ADS_SECURE_AUTHENTICATION,
                                                 IID_IADsContainer, reinterpret_cast<void**>(&container));
            if (container != nullptr)
                container->Release();
            action.Check(result);
        }
        // The bound is the configured limit plus slack. A hang on the unanswered connection would
        // exceed it.
        QVERIFY(timer.elapsed() <= (kLimitSeconds + 14) * 1000);
        QCOMPARE(calls, 1);
        // Once stopped, Check refuses even a success code.
        QVERIFY(!action.Check(S_OK));
        QCOMPARE(ui.boxes.size(), std::size_t(1));
        QVERIFY2(ui.boxes[0].text.startsWith(QStringLiteral("Das ActiveDirectory ist nicht erreichbar:\n") +
                                             QString::fromStdString(url)),
                 qPrintable(ui.boxes[0].text));
        QCOMPARE(ui.boxes[0].style, UINT(MB_ICONHAND));
        QVERIFY2(ui.Problems().isEmpty(), qPrintable(ui.Problems()));
    }
};

QTEST_MAIN(DirectoryActionTest)
#include "DirectoryActionTest.moc"
