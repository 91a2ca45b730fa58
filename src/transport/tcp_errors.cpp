#include "transport/tcp_errors.h"

#include <QCoreApplication>
#include <array>
#include <cerrno>

namespace kt1 {

namespace {

struct KindText {
    TcpErrorKind kind;
    const char* text;
};

constexpr std::array<KindText, 7> kKindTexts{{
    {TcpErrorKind::General, "General Error: "},
    {TcpErrorKind::Send, "Send Error: "},
    {TcpErrorKind::Receive, "Receive Error: "},
    {TcpErrorKind::Connect, "connect Error: "},
    {TcpErrorKind::Disconnect, "disconect Error: "},
    {TcpErrorKind::Accept, "accept Error: "},
    {TcpErrorKind::Untyped, "untyped Error: "},
}};

struct CodeHint {
    int code;
    const char* hint;
};

constexpr std::array<CodeHint, 3> kConnectHints{{
    {kTcpTimedOut, " Check Address"},
    {kTcpRefused, " Check Port Number"},
    {kTcpHostUnreachable, " Check Network TCP Domain/Mask"},
}};

struct SocketErrorCode {
    QAbstractSocket::SocketError error;
    int code;
};

constexpr std::array<SocketErrorCode, 9> kSocketErrorCodes{{
    {QAbstractSocket::ConnectionRefusedError, kTcpRefused},
    {QAbstractSocket::SocketTimeoutError, kTcpTimedOut},
    {QAbstractSocket::RemoteHostClosedError, ECONNRESET},
    {QAbstractSocket::SocketAccessError, EACCES},
    {QAbstractSocket::SocketResourceError, ENOBUFS},
    {QAbstractSocket::DatagramTooLargeError, EMSGSIZE},
    {QAbstractSocket::AddressInUseError, EADDRINUSE},
    {QAbstractSocket::SocketAddressNotAvailableError, EADDRNOTAVAIL},
    {QAbstractSocket::UnsupportedSocketOperationError, EOPNOTSUPP},
}};

// Qt reports these three as one NetworkError; only its text tells them apart.
struct NetworkErrorText {
    const char* text;
    int code;
};

constexpr std::array<NetworkErrorText, 3> kNetworkErrorTexts{{
    {"Connection timed out", kTcpTimedOut},
    {"Host unreachable", kTcpHostUnreachable},
    {"Network unreachable", ENETUNREACH},
}};

}  // namespace

QString tcpErrorMessage(TcpErrorKind kind, int code) {
    QString message;
    for (const KindText& k : kKindTexts)
        if (k.kind == kind) message = QString::fromLatin1(k.text);
    message += QString::number(code);
    if (kind == TcpErrorKind::Connect) {
        const char* hint = " Unknown";
        for (const CodeHint& h : kConnectHints)
            if (h.code == code) hint = h.hint;
        message += QString::fromLatin1(hint);
    }
    return message;
}

int tcpErrorCode(QAbstractSocket::SocketError error, const QString& errorString) {
    if (error == QAbstractSocket::NetworkError) {
        for (const NetworkErrorText& t : kNetworkErrorTexts)
            if (errorString == QCoreApplication::translate("QNativeSocketEngine", t.text))
                return t.code;
    }
    for (const SocketErrorCode& c : kSocketErrorCodes)
        if (c.error == error) return c.code;
    return static_cast<int>(error);
}

int tcpErrorCodeOfErrno(int error) {
    switch (error) {
        case ECONNREFUSED:
            return kTcpRefused;
        case ETIMEDOUT:
            return kTcpTimedOut;
        case EHOSTUNREACH:
            return kTcpHostUnreachable;
        default:
            return error;
    }
}

}  // namespace kt1
