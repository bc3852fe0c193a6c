"""The Dovel client as the partner peer plays it (op_id 3389).

Both ways a message is the base64 text of its AES-128-CBC ciphertext (PKCS#7 padding) ending in a
TAB; the launcher breaks its base64 lines with CR LF after every 72 characters. A heartbeat is "h"
and a TAB (a script sends its own as {"send_raw": "h\\t"}). The key is the first 32 hexadecimal
digits of the op_app_key the launcher's init.dat names; a script gives the same as "key_hex".
"""
from partners import AesCbcCipher, register_cipher, register_partner

HEARTBEAT = b"h"
IV_HEX = "0c4e2b9a7d1f3e5c8b6a0d2f4c7e9a1b"


class DovelCipher(AesCbcCipher):
    """AES-CBC with base64 both ways; the heartbeat passes as it is."""

    def __init__(self, options):
        merged = {"iv_hex": IV_HEX, "padding": "pkcs7", "base64_in": True, "base64_out": True}
        merged.update(options)
        AesCbcCipher.__init__(self, merged)

    def decode(self, message):
        return message if message == HEARTBEAT else AesCbcCipher.decode(self, message)


register_cipher("dovel", DovelCipher)
register_partner("dovel", framing="delimited", cipher="dovel",
                 options={"delimiter_hex": "09", "key_hex": "00112233445566778899aabbccddeeff"})
