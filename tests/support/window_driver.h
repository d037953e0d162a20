// Driving the program's windows as a user does, for the window tests and the
// player benchmark (Qt).
#pragma once

namespace kivo {
class RoomListWindow;
}

namespace kivo::test {

// Scrolls row of the room list into view, clicks it and double-clicks it.
void doubleClickRow(RoomListWindow& list, int row);

// Sends the requests for the site's and player's host names (not those for
// 127.0.0.1) to the proxy on 127.0.0.1:port, through the environment, as the
// program reaches the real site through the system's proxy settings.
void proxySiteHostsThrough(int port);

}  // namespace kivo::test
