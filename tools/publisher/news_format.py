"""The news document the launcher's page reads (api/news.json): checked before it
is published, so that players never see "Actualites illisibles"."""

import json
import re

MAX_BYTES = 262144      # the launcher drops a larger document
SHOWN_ITEMS = 20        # the page shows the first 20 items
KNOWN_TAGS = ("contenu", "correctif", "evenement", "maintenance", "annonce")
_DATE = re.compile(r"\d{4}-(\d{2})-\d{2}\Z")


def problems(data):
    """(errors, warnings) about the news document `data` (bytes): lists of texts."""
    if not data:
        return ["the document is empty (the launcher shows it as unavailable)"], []
    if len(data) > MAX_BYTES:
        return ["the document has %d bytes; the launcher takes at most %d" % (len(data), MAX_BYTES)], []
    try:
        document = json.loads(data.decode("utf-8"))
    except UnicodeDecodeError as error:
        return ["the document is not UTF-8: %s" % error], []
    except ValueError as error:
        return ["the document is not JSON: %s" % error], []
    if not isinstance(document, dict) or not isinstance(document.get("items"), list):
        return ['the document must be an object with an "items" array'], []
    errors, warnings = [], []
    for number, item in enumerate(document["items"], 1):
        where = "item %d" % number
        if not isinstance(item, dict):
            errors.append("%s is not an object" % where)
            continue
        if not isinstance(item.get("title"), str) or not item["title"]:
            errors.append('%s: "title" must be a text that is not empty' % where)
        for key in ("date", "tag", "summary", "url"):
            if key in item and not isinstance(item[key], str):
                errors.append('%s: "%s" must be a text' % (where, key))
        date = item.get("date")
        if isinstance(date, str):
            match = _DATE.match(date)
            if not match or not 1 <= int(match.group(1)) <= 12:
                warnings.append('%s: "date" %r is not YYYY-MM-DD: the page shows it as it is' % (where, date))
        url = item.get("url")
        if isinstance(url, str) and not url.startswith("https://"):
            warnings.append('%s: "url" %r does not start with https://: the launcher will not open it' %
                            (where, url))
        tag = item.get("tag")
        if isinstance(tag, str) and tag and tag.lower() not in KNOWN_TAGS:
            warnings.append('%s: tag %r has no colour of its own (known: %s)' %
                            (where, tag, ", ".join(KNOWN_TAGS)))
    if len(document["items"]) > SHOWN_ITEMS:
        warnings.append("%d items: the launcher shows the first %d" % (len(document["items"]), SHOWN_ITEMS))
    return errors, warnings
