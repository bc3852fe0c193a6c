"""The road of the QvT3 hall channel (op_id 3235), the second edition of the maker's own hall,
started through the desktop client's URL protocol: the launcher gets one argument, the protocol
link "tovanidesktop://...", as the shell passes it to the registered command ("<launcher>" "%1").
The launcher turns the link's "/flag=" part into the login code, exchanges it at the login
connector for the player's web cookie, hands the cookie to the web-window library and opens the
hall's login page in its titled window; the page hands back a cookie and the hall user; the
launcher updates the game and starts it with the hall user block and the cookie. A further start
whose login page is closed ends with exit code 151, without the start-up failure notice.

Partner doubles: the loopback server plays the login connector (its requests recorded);
RuzeWndDll.dll (doubles/ruze_wnd_double.cpp) beside the launcher answers the login page as the
scenario in QV_RUZEWND_SCENARIO says.
"""
import os

from tovani import TovaniRoad

HERE = os.path.dirname(os.path.abspath(__file__))


class QvT3Road(TovaniRoad):
    op_id = "3235"
    name = "QvT3 hall (URL protocol)"
    window_class = "GameHallQvT3LauncherWnd"
    code = "Q3c0de=77"
    token = code
    link = "tovanidesktop://start/flag=" + code
    connector_answer = {"code": 0, "data": {"nickname": "Demo Player", "username": "demo", "auth": "au-5f2a",
                                            "account": "acc-3235"}}
    connector_cookie = "oxlo_UNICKNAME =Demo+Player;oxlo_external_account =demo;oxlo_UAUTH =au-5f2a;oxlo_ACCOUNT =acc-3235"
    page_cookie = "oxlo_session=pg-3235"
    user = ["u-3235", "qvt3", "gk-3235-a8b9c", "s9", "1700000000", "1", "1", "", "", "pfk-3235-b9c0d",
            "uk-3235-c0d1e", "", "", ""]
    golden = os.path.join(HERE, "golden", "launch-3235.json")
    login_scenario = "cookie=page|" + page_cookie + ";message=0|ok|" + "|".join(user)
    # The cookie page reports no "open login window" (81003).
    events_update = ["81002", "80301", "80002", "80011", "80012", "80013", "80014", "80015", "80003"]
    events_current = ["81002", "80301", "80002", "80003"]
    launch_label = "launch JSON bytes as the golden file (hall user block, cookie)"

    def init_config(self, svc):
        cfg = TovaniRoad.init_config(self, svc)
        cfg.update({"op_id": self.op_id, "op_game_id": "qvt3-9001", "op_app_id": "qvt3-app-1", "op_name": "QvT3 hall"})
        for key in ("kyr_server_id", "kyr_pay_url"):
            cfg.pop(key, None)
        return cfg

    def custom_config(self, svc):
        return {"wnd_title": "Demo Game", "login_page_url": svc + "/pages/qvt3-login",
                "service_url": svc + "/pages/service", "join_url": svc + "/pages/join"}

    # The cookie login page: the page's address with no query, in the window titled with the game's name.
    login_title = "Demo Game"

    def page_address(self, svc):
        return svc + "/pages/qvt3-login"

    def login_call(self, address):
        """The hall's login window, titled with the game's name."""
        return "OpenLoginWindow %s title=%s" % (address, self.login_title)

    def opener(self, run):
        return os.path.join(run["bin"], "doubles", "url_protocol_opener.exe")

    def start_doubles(self, run):
        """The protocol registered for the launcher, as the desktop client's installer does; the
        file parameter's file beside the launcher."""
        with open(os.path.join(run["install"], "VozUvevAda.ini"), "w", newline="") as f:
            f.write("[ExeFileName]\r\nEFName=D:\\Halls\\QvT3\\pack_1024.exe\r\n")
        # The path as Windows names the program's folder: the drive letter in capitals.
        launcher = run["install_win"][0].upper() + run["install_win"][1:] + "\\dravik.exe"
        registered = run["wine"].run(self.opener(run), ["register", "tovanidesktop", launcher], 60) == 0
        return registered and TovaniRoad.start_doubles(self, run)

    def launcher_command(self, run):
        """The link opened with the shell, which starts the launcher with the registered command
        ("<launcher>"  "%1"); the opener ends with the launcher's exit code."""
        return self.opener(run), ["open", self.link, "200"]

    def launcher_args(self, run):
        return [self.link]

    def attribution_checks(self, run):
        return []  # this edition keeps no attribution
