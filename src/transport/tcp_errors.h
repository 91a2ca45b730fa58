#pragma once

#include <QAbstractSocket>
#include <QString>

namespace kt1 {

// What the socket was doing when it failed; decides the message's wording.
enum class TcpErrorKind { General, Send, Receive, Connect, Disconnect, Accept, Untyped };

// The three conditions users know by number keep them; other errors show the platform's
// error number.
inline constexpr int kTcpTimedOut = 10060;
inline constexpr int kTcpRefused = 10061;
inline constexpr int kTcpHostUnreachable = 10065;

// "connect Error: 10061 Check Port Number" and the like.
QString tcpErrorMessage(TcpErrorKind kind, int code);

// The error number of a socket failure: the three numbered conditions, else an errno value
// where one matches, else Qt's own error number.
int tcpErrorCode(QAbstractSocket::SocketError error, const QString& errorString);
// The same for a system error number (errno) of a socket call.
int tcpErrorCodeOfErrno(int error);

}  // namespace kt1
