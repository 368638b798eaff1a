"""A small HTTP module over the standard URL library, for the staged tool scripts."""
import json as _json
import urllib.error
import urllib.parse
import urllib.request


class RequestException(Exception):
    pass


class HTTPStatusError(RequestException):
    pass


class Response:
    def __init__(self, body, status_code, headers, url):
        self.status_code = status_code
        self.headers = headers
        self.url = url
        self.content = body
        self.text = body.decode("utf-8", errors="replace")

    def json(self):
        return _json.loads(self.text)

    def raise_for_status(self):
        if self.status_code >= 400:
            raise HTTPStatusError("HTTP {} for {}".format(self.status_code, self.url))


def _encode(data):
    if data is None:
        return None
    if isinstance(data, bytes):
        return data
    if isinstance(data, str):
        return data.encode("utf-8")
    if isinstance(data, dict):
        return urllib.parse.urlencode(data).encode("utf-8")
    return str(data).encode("utf-8")


def request(method, url, data=None, headers=None, timeout=30):
    req = urllib.request.Request(url, data=_encode(data), headers=headers or {}, method=method.upper())
    try:
        with urllib.request.urlopen(req, timeout=timeout) as resp:
            return Response(resp.read(), resp.status, dict(resp.headers), resp.geturl())
    except urllib.error.HTTPError as err:
        body = err.read() or b""
        return Response(body, err.code, dict(err.headers) if err.headers else {}, err.geturl() or url)
    except urllib.error.URLError as err:
        raise RequestException(str(err)) from err


def get(url, headers=None, timeout=30):
    return request("GET", url, headers=headers, timeout=timeout)


def post(url, data=None, headers=None, timeout=30):
    return request("POST", url, data=data, headers=headers, timeout=timeout)
