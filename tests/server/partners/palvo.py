"""The Palvo game lobby as the partner peer plays it (op_ids 3127 and 3844).

The lobby runs a WebSocket server on the player's machine; the launcher connects to
/websocket/<the player's id> (any other path is refused with 404). Every WebSocket text frame is
one message, a JSON object with a string "cmd", in plain text: no cipher, no framing, no heartbeat.

Lobby to launcher:
  {"cmd":"boss_key","show":N}    N a 32-bit integer: 0 hides the windows, anything else shows them
  {"cmd":"bring_to_top"}         the launcher's window, or the game's while it runs, to the front
  any other "cmd"                passed to the game byte for byte
Launcher to lobby:
  {"cmd":"game_exit"} and a line feed   when the launcher ends with the game
  the game's "openVip" parameters       as the game gave them
  the game's web page (open mode 1)     the game's object with "cmd":"open_web", and a line feed
  the game's pay parameters             as the game gave them

A session script names the transport and the path itself:

    {"transport": "websocket", "partner": "palvo", "path": "/websocket/<id>", "steps": [...]}

lobby_script() below builds one.
"""
from partners import register_partner

register_partner("palvo")

GAME_EXIT = '{"cmd":"game_exit"}\n'


def path_for(user_id):
    return "/websocket/" + user_id


def boss_key(show):
    return {"send": {"json": {"cmd": "boss_key", "show": show}}}


def bring_to_top():
    return {"send": {"json": {"cmd": "bring_to_top"}}}


def lobby_script(user_id, steps, **members):
    """A session script of the lobby for the player's id: its steps, and further script members
    (accept_ms, wait_ms, lifetime_ms, ignore)."""
    script = {"transport": "websocket", "partner": "palvo", "path": path_for(user_id), "steps": steps}
    script.update(members)
    return script
