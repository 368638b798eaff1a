"""A small HTML module over the standard HTML parser, for the staged tool scripts."""
from html.parser import HTMLParser


class _Node:
    def __init__(self, name, attrs, parent):
        self.name = name
        self.attrs = attrs
        self.parent = parent
        self.children = []
        self.removed = False


class _Builder(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = _Node("[document]", {}, None)
        self.current = self.root

    def handle_starttag(self, tag, attrs):
        node = _Node(tag, dict(attrs), self.current)
        self.current.children.append(node)
        self.current = node

    def handle_startendtag(self, tag, attrs):
        self.current.children.append(_Node(tag, dict(attrs), self.current))

    def handle_endtag(self, tag):
        node = self.current
        while node is not None and node is not self.root:
            if node.name == tag:
                self.current = node.parent
                return
            node = node.parent
        self.current = self.root

    def handle_data(self, data):
        if data:
            self.current.children.append(data)


def _classes(node):
    value = node.attrs.get("class")
    if value is None:
        return []
    return value.split()


def _matches(node, selector):
    if isinstance(selector, (list, tuple, set)):
        return any(_matches(node, s) for s in selector)
    if selector.startswith("."):
        return selector[1:] in _classes(node)
    return node.name == selector


class Tag:
    def __init__(self, node):
        self._node = node

    def __call__(self, selector):
        found = []

        def walk(node):
            for child in node.children:
                if isinstance(child, str) or child.removed:
                    continue
                if _matches(child, selector):
                    found.append(Tag(child))
                walk(child)

        walk(self._node)
        return found

    def select(self, selector):
        return self(selector)

    def find_all(self, name):
        return self(name)

    def select_one(self, selector):
        found = self(selector)
        return found[0] if found else None

    def get_text(self, separator="", strip=False):
        pieces = []
        for child in self._node.children:
            if isinstance(child, str):
                piece = child
            elif child.removed:
                continue
            else:
                piece = Tag(child).get_text(separator, strip)
            if piece:
                pieces.append(piece)
        text = separator.join(pieces)
        return text.strip() if strip else text

    def get(self, key, default=None):
        return self._node.attrs.get(key, default)

    def decompose(self):
        self._node.removed = True
        self._node.children = []


class BeautifulSoup(Tag):
    def __init__(self, markup, parser="html.parser"):
        builder = _Builder()
        builder.feed(markup or "")
        builder.close()
        super().__init__(builder.root)
