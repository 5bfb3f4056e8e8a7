#include "update/launch/game_launch.h"

// Windows starts its own programs.
std::optional<ClientCommand> clientCommandFor(const std::filesystem::path& client) { return ClientCommand{client, {}}; }
