// What the room list's models answer beside the cells they display, for the
// filter, the favourites' marks and playing a row.
#pragma once

#include <Qt>

namespace kivo {

enum RoomRole {
    // The room number (QString of its digits), in every column.
    sidRole = Qt::UserRole + 1,
    // True for a favourite that the latest scan did not list.
    offlineRole,
};

}  // namespace kivo
