"""The roads of the launcher's main job, one per channel: how an install of the channel is laid
out, which partner doubles run beside it, how the launcher is started, and what a run is checked
for. The demo (scripts/demo --op-id N) and the end-to-end tests (tests/roads/road_test.py) both
play a road from this table.

A channel adds its road as a module of this folder with a class like glimmora.GlimmoraRoad
(op_id, name; init_config, custom_config, game_script; start_doubles, stop_doubles,
launcher_args, before_run, settle; checks) and one line in ROADS below.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from brisco import BriscoRoad  # noqa: E402
from brumby import BrumbyRoad  # noqa: E402
from dovel import DovelRoad  # noqa: E402
from dunmore import DunmoreRoad  # noqa: E402
from epic import EpicRoad  # noqa: E402
from glimmora import GlimmoraRoad  # noqa: E402
from jovix import JovixRoad  # noqa: E402
from kelby import KelbyRoad  # noqa: E402
from marvane import MarvaneRoad  # noqa: E402
from microsoftstore import MicrosoftStoreRoad  # noqa: E402
from microsoftzt import MicrosoftZT3283Road, MicrosoftZTRoad  # noqa: E402
from mobile import MobileRoad  # noqa: E402
from nimbo import NimboRoad  # noqa: E402
from nimbover2 import NimboVer2Road  # noqa: E402
from orvell import OrvellRoad  # noqa: E402
from ostra import OstraRoad  # noqa: E402
from pellow import PellowRoad  # noqa: E402
from palvo import Palvo3844Road, PalvoRoad  # noqa: E402
from steam import SteamRoad  # noqa: E402
from tamsin import TamsinRoad  # noqa: E402
from qvt3 import QvT3Road  # noqa: E402
from tovani import TovaniRoad  # noqa: E402
from tovanipc import TovaniPCRoad  # noqa: E402

# op_id -> road of its channel. An op_id that is not here has no channel built yet.
ROADS = {
    "1": TovaniRoad,
    "17": TamsinRoad,
    "90": PellowRoad,
    "566": OstraRoad,
    "2728": MarvaneRoad,
    "2830": MicrosoftStoreRoad,
    "2942": SteamRoad,
    "3036": NimboRoad,
    "3127": PalvoRoad,
    "3166": KelbyRoad,
    "3202": DunmoreRoad,
    "3235": QvT3Road,
    "3281": MobileRoad,
    "3282": MicrosoftZTRoad,
    "3283": MicrosoftZT3283Road,
    "3361": BriscoRoad,
    "3389": DovelRoad,
    "3390": NimboVer2Road,
    "3501": OrvellRoad,
    "3503": BrumbyRoad,
    "3604": TovaniPCRoad,
    "3747": EpicRoad,
    "3833": GlimmoraRoad,
    "3844": Palvo3844Road,
    "3861": JovixRoad,
}


def built_op_ids():
    return sorted(ROADS, key=int)


def road_for(op_id, variant=""):
    """The road of an op_id, in one of its variants (a road lists them in `variants`); None when
    the op_id has no road or the road no such variant."""
    cls = ROADS.get(str(op_id).strip())
    if not cls or (variant and variant not in getattr(cls, "variants", ())):
        return None
    # A variant may be a road of its own (a subclass of the channel's road).
    cls = getattr(cls, "variant_roads", {}).get(variant, cls)
    road = cls()
    road.variant = variant
    return road
