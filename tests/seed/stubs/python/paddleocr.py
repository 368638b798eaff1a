"""Stand-in for PaddleOCR: answers with the lines in the JSON file $STUB_OCR.

The file holds [[x1, y1, x2, y2, "text", confidence], ...] in window coordinates.
$STUB_PADDLE_FAIL makes construction fail ("all" for every form, else the first).
"""
import json
import os

_attempts = []


class PaddleOCR:
    def __init__(self, **kwargs):
        _attempts.append(kwargs)
        fail = os.environ.get("STUB_PADDLE_FAIL")
        if fail == "all" or (fail and len(_attempts) == 1):
            raise RuntimeError("no paddle runtime")
        self.kwargs = kwargs

    def ocr(self, image, cls=False):
        if not os.path.exists(image):
            raise FileNotFoundError(image)
        with open(os.environ["STUB_OCR"]) as fh:
            lines = json.load(fh)
        return [[[[[x1, y1], [x2, y1], [x2, y2], [x1, y2]], (text, conf)] for x1, y1, x2, y2, text, conf in lines]]
