#pragma once

#include <QString>

// The proxy choices as the settings pages list them, and the stored proxy type of each:
// 0 "不使用代理" (2, no proxy), 1 "浏览器设置" (100, the system's settings), 2 "HTTP" (3),
// 3 "SOCKS5" (1). Any stored type not in the table reads as "不使用代理".
int gAppProxyIndexForType(int storedType);
int gAppProxyTypeForIndex(int index);
// HTTP and SOCKS5: the choices with a host, port, user and password of their own.
bool gAppProxyIndexHasServer(int index);

// The page the proxy connection tests (login and settings) fetch through the proxy being
// tested; tests point it at a non-loopback name that only their test proxy answers (Qt never
// proxies loopback traffic).
QString gAppProxyTestUrl(); // "http://www.example.com/" unless set
void gAppSetProxyTestUrl(const QString &url);
