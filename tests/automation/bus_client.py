#!/usr/bin/python3
"""Drives the automation service from outside, as a script of the user would: python3-dbus for the
calls, gdbus for introspection. Exits 0 when every check holds; prints what failed otherwise."""

import http.server
import os
import subprocess
import sys
import threading
import xml.etree.ElementTree as ET

import dbus
import feedparser

SERVICE = "com.corvantine.Nivolo"
APP = "/com/corvantine/Nivolo"
INTENTS = "com.corvantine.Nivolo.Intents"
SCRIPTING = "com.corvantine.Nivolo.Scripting"
PROPERTIES = "org.freedesktop.DBus.Properties"
ENV = os.environ
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, flush=True)


def error_name(call):
    try:
        call()
    except dbus.exceptions.DBusException as error:
        return error.get_dbus_name(), error.get_dbus_message()
    return None, None


bus = dbus.SessionBus()
app = bus.get_object(SERVICE, APP)
intents = dbus.Interface(app, INTENTS)
scripting = dbus.Interface(app, SCRIPTING)
app_properties = dbus.Interface(app, PROPERTIES)


def obj(identifier):
    return dbus.Dictionary({"identifier": identifier}, signature="sv")


def intent(**values):
    return dbus.Dictionary(values, signature="sv")


def path_of(kind, identifier):
    escaped = "".join(chr(b) if chr(b).isascii() and chr(b).isalnum() else "_%02x" % b for b in identifier.encode())
    return "%s/%s/%s" % (APP, kind, escaped or "_")


def item_props(path, interface="com.corvantine.Nivolo.FeedItem"):
    return dbus.Interface(bus.get_object(SERVICE, path), PROPERTIES), interface


# Introspection through gdbus, parsed by xml.etree.
xml = subprocess.run(["gdbus", "introspect", "--session", "--xml", "-d", SERVICE, "-o", APP],
                     check=True, capture_output=True, text=True).stdout
root = ET.fromstring(xml)
names = {node.get("name") for node in root.findall("interface")}
check({INTENTS, SCRIPTING, PROPERTIES} <= names, "the application object lists its interfaces: %s" % names)
feeds_xml = subprocess.run(["gdbus", "introspect", "--session", "--xml", "-d", SERVICE, "-o", APP + "/feeds"],
                           check=True, capture_output=True, text=True).stdout
feed_nodes = {node.get("name") for node in ET.fromstring(feeds_xml).findall("node")}
check(path_of("feeds", ENV["PLAIN_FEED"]).rsplit("/", 1)[1] in feed_nodes, "the feeds node lists the feeds")

# AddNewItemToFeed, its resolutions and options.
code, response = intents.AddNewItemToFeed(intent(feed=obj(ENV["PLAIN_FEED"]), title="Added by a script",
                                                 link="https://example.com/added"))
check(code == 4 and response["item"]["title"] == "Added by a script", "AddNewItemToFeed adds: %s" % code)
added = str(response["item"]["identifier"])
name, _ = error_name(lambda: intents.AddNewItemToFeed(intent(feed=obj(ENV["PLAIN_FEED"]), title=dbus.Int64(5))))
check(name == "org.freedesktop.DBus.Error.InvalidArgs", "a wrong type is refused: %s" % name)
name, message = error_name(lambda: intents.AddNewItemToFeed(intent(feed=obj(ENV["PLAIN_FEED"]), titel="x")))
check(name == "org.freedesktop.DBus.Error.InvalidArgs" and "titel" in message, "an unknown key is named: %s" % message)
result, value = intents.Resolve("AddNewItemToFeed", "title", intent(title="  "))
check(result == "needsValue", "a blank title needs a value: %s" % result)
result, value = intents.Resolve("AddNewItemToFeed", "feed", intent(feed=obj(ENV["PLAIN_FEED"])))
check(result == "success" and value["identifier"] == ENV["PLAIN_FEED"], "the feed resolves")
result, value = intents.Resolve("AddNewItemToFeed", "enclosureUploadFile", intent(feed=obj(ENV["PODCAST_FEED"])))
check(result == "needsValue", "a podcast feed needs a file: %s" % result)
options = intents.ProvideOptions("AddNewItemToFeed", "feed", intent())
check([str(o["name"]) for o in options] == sorted(str(o["name"]) for o in options), "feed options are sorted")
name, message = error_name(lambda: intents.ProvideOptions("AddNewItemToFeed", "categories", intent(feed=obj("gone"))))
check(name == "com.corvantine.Nivolo.NVLAddNewItemToFeedErrorDomain.E10001" and message == "The feed cannot be found.",
      "options for a missing feed: %s %s" % (name, message))
name, _ = error_name(lambda: intents.Resolve("FindFeeds", "name", intent()))
check(name == "org.freedesktop.DBus.Error.NotSupported", "a pair without a resolution is refused: %s" % name)

# The item intents' own codes.
code, _ = intents.SetPropertiesOnItem(intent(item=obj("gone"), title="x"))
check(code == 100, "SetPropertiesOnItem on a missing item answers 100: %s" % code)
code, response = intents.SetPodcastPropertiesOnItem(intent(item=obj(ENV["PODCAST_ITEM"]), episode=dbus.Int64(12)))
check(code == 4 and response["item"]["episodeNumber"] == 12, "the episode number is set: %s" % code)
code, _ = intents.SetSparklePropertiesOnItem(intent(item=obj(ENV["FIRST_ITEM"]), appVersion="2"))
check(code == 100, "no appcast extension answers 100: %s" % code)

# Searches.
code, response = intents.FindItems(intent(feed=obj(ENV["PLAIN_FEED"]), title="zurich"))
check(code == 4 and [str(i["title"]) for i in response["items"]] == ["Zürich by night"], "FindItems folds: %s" % response)
code, response = intents.FindFeeds(intent(folder=obj(ENV["INNER_FOLDER"])))
check([str(f["identifier"]) for f in response["feeds"]] == [ENV["APPCAST_FEED"]], "FindFeeds in a folder")

# ExportFeed: the file travels as (name, MIME type, bytes), and a feed reader reads it.
code, response = intents.ExportFeed(intent(feed=obj(ENV["PLAIN_FEED"])))
name, mime, data = response["file"]
parsed = feedparser.parse(bytes(data))
check(code == 4 and mime == "application/xml" and not parsed.bozo, "the export parses: %s" % parsed.get("bozo_exception"))
check("Added by a script" in [e.get("title") for e in parsed.entries], "the export holds the new item")

# Script properties.
item_path = path_of("items", added)
properties, interface = item_props(item_path)
properties.Set(interface, "scriptLink", "https://example.com/changed")
check(properties.Get(interface, "scriptLink") == "https://example.com/changed", "Set then Get")
check("scriptPodcastDuration" in properties.GetAll(interface), "GetAll lists the script properties")
podcast_props, _ = item_props(path_of("items", ENV["PODCAST_ITEM"]))
name, message = error_name(lambda: podcast_props.Set(interface, "scriptPodcastDuration", dbus.Int64(-5)))
check(name == "com.corvantine.Nivolo.NVLScriptException" and message == "Duration must be greater than or equal to zero.",
      "a refused value: %s %s" % (name, message))
name, _ = error_name(lambda: properties.Set(interface, "scriptPodcastSeason", "three"))
check(name == "org.freedesktop.DBus.Error.InvalidArgs", "a wrong property type: %s" % name)
name, _ = error_name(lambda: properties.Set(interface, "identifier", "new"))
check(name == "org.freedesktop.DBus.Error.PropertyReadOnly", "the identifier is read-only: %s" % name)

# Look-ups, hostile identifiers, unknown paths.
hostile = scripting.ItemWithUniqueIdentifier("../x y")
check(hostile == path_of("items", "../x y"), "a hostile identifier has a valid path: %s" % hostile)
hostile_props, _ = item_props(hostile)
check(hostile_props.Get(interface, "identifier") == "../x y", "and reads back")
check(scripting.FolderWithUniqueIdentifier("RootFolder") == APP + "/rootFolder", "RootFolder finds the root")
check(APP + "/rootFolder" not in app_properties.Get(SCRIPTING, "allFoldersArray"), "allFoldersArray leaves out the root")
check(len(scripting.ItemsWithName("zür*")) == 1, "ItemsWithName matches the title")
name, _ = error_name(lambda: dbus.Interface(bus.get_object(SERVICE, APP + "/items/_41"), PROPERTIES).Get(interface, "title"))
check(name == "org.freedesktop.DBus.Error.UnknownObject", "a malformed path: %s" % name)
name, _ = error_name(lambda: dbus.Interface(bus.get_object(SERVICE, path_of("feeds", "nope")), PROPERTIES)
                     .Get("com.corvantine.Nivolo.Feed", "name"))
check(name == "org.freedesktop.DBus.Error.UnknownObject", "an unknown feed: %s" % name)

# The window's keys.
selected = app_properties.Get(SCRIPTING, "selectedItems")
check(len(selected) == 2 and app_properties.Get(SCRIPTING, "currentItem") == "/", "two selected: no current item")
app_properties.Set(SCRIPTING, "selectedFeed", dbus.ObjectPath(path_of("feeds", ENV["PODCAST_FEED"])))
check(app_properties.Get(SCRIPTING, "selectedFeed") == path_of("feeds", ENV["PODCAST_FEED"]), "selectedFeed is set")

# Commands.
outer = bus.get_object(SERVICE, path_of("folders", ENV["OUTER_FOLDER"]))
library_object = "com.corvantine.Nivolo.LibraryObject"
name, message = error_name(lambda: dbus.Interface(outer, library_object).Move(dbus.ObjectPath(path_of("folders", ENV["INNER_FOLDER"]))))
check(name == "com.corvantine.Nivolo.ScriptError.NotPermitted", "a folder into its subfolder: %s" % name)
name, _ = error_name(lambda: dbus.Interface(outer, library_object).Move(dbus.ObjectPath(path_of("feeds", ENV["PLAIN_FEED"]))))
check(name == "com.corvantine.Nivolo.ScriptError.NotAFolder", "a move to a feed: %s" % name)
name, _ = error_name(lambda: dbus.Interface(outer, library_object).Delete())
check(name == "com.corvantine.Nivolo.ScriptError.NotPermitted", "deleting a folder: %s" % name)
plain = dbus.Interface(bus.get_object(SERVICE, path_of("feeds", ENV["PLAIN_FEED"])), "com.corvantine.Nivolo.Feed")
saved = os.path.join(ENV["TEST_FILES"], "saved.xml")
check(plain.Save(saved) == saved and not feedparser.parse(saved).bozo, "Save writes the feed")
not_a_feed = os.path.join(ENV["TEST_FILES"], "not-a-feed.txt")
with open(not_a_feed, "w") as handle:
    handle.write("plain text")
name, _ = error_name(lambda: plain.Reload(not_a_feed))
check(name == "com.corvantine.Nivolo.ScriptError.Failed", "a failed reload answers the error: %s" % name)
name, message = error_name(lambda: plain.Publish())
check(name == "com.corvantine.Nivolo.ScriptError.Failed", "publish without settings: %s %s" % (name, message))
moved = dbus.Interface(bus.get_object(SERVICE, path_of("feeds", ENV["APPCAST_FEED"])), library_object).Move(
    dbus.ObjectPath(APP + "/rootFolder"))
check(moved == path_of("feeds", ENV["APPCAST_FEED"]), "a feed moves to the top level")

# make with a short audio file carrying chapters, in a podcast feed: the answer waits for the probe.
audio = os.path.join(ENV["TEST_FILES"], "chapters.mp3")
metadata = os.path.join(ENV["TEST_FILES"], "chapters.txt")
with open(metadata, "w") as handle:
    handle.write(";FFMETADATA1\ntitle=Chapters\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                 "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=3000\ntitle=Two\n")
subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-i", metadata,
                "-map_metadata", "1", "-map_chapters", "1", "-c:a", "libmp3lame", "-id3v2_version", "3", audio], check=True)
made = scripting.Make("feed item", dbus.ObjectPath(path_of("feeds", ENV["PODCAST_FEED"])),
                      dbus.Dictionary({"title": "Made with chapters", "scriptEnclosureUploadFile": audio}, signature="sv"),
                      timeout=60)
made_props, _ = item_props(made)
check(made_props.Get(interface, "scriptPodcastDuration") == 3, "make waits for the duration: %s" %
      made_props.Get(interface, "scriptPodcastDuration"))
code, response = intents.FindItems(intent(feed=obj(ENV["PODCAST_FEED"]), title="Made with chapters"))
check(code == 4 and len(response["items"]) == 1, "the made item is found")
name, _ = error_name(lambda: scripting.Make("feed item", dbus.ObjectPath(path_of("feeds", ENV["PODCAST_FEED"])),
                                            dbus.Dictionary({"title": "x", "scriptPodcastEpisod": dbus.Int64(1)}, signature="sv")))
check(name == "org.freedesktop.DBus.Error.InvalidArgs", "a misspelt make key: %s" % name)

# ReloadFeed without a file, from a loopback server on a port of its own.
with open(os.path.join(ENV["TEST_DATA"], "app", "three-items.xml"), "rb") as handle:
    document = handle.read()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/rss+xml")
        self.send_header("Content-Length", str(len(document)))
        self.end_headers()
        self.wfile.write(document)

    def log_message(self, *arguments):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
feed_props = dbus.Interface(bus.get_object(SERVICE, path_of("feeds", ENV["PODCAST_FEED"])), PROPERTIES)
feed_props.Set("com.corvantine.Nivolo.Feed", "scriptSourceURL", "http://127.0.0.1:%d/feed.xml" % server.server_port)
code, response = intents.ReloadFeed(intent(feed=obj(ENV["PODCAST_FEED"])), timeout=60)
check(code == 4, "ReloadFeed from the source address: %s %s" % (code, response.get("reloadError")))
server.shutdown()
code, response = intents.ReloadFeed(intent(feed=obj(ENV["PLAIN_FEED"])))
check(code == 102, "no source address answers 102: %s" % code)

code, _ = intents.RemoveItems(intent(items=dbus.Array([obj(added), obj("gone")], signature="a{sv}")))
check(code == 4, "RemoveItems")
code, _ = intents.FindItems(intent(feed=obj(ENV["PLAIN_FEED"]), title="Added by a script"))
check(not intents.FindItems(intent(feed=obj(ENV["PLAIN_FEED"]), title="Added by a script"))[1]["items"], "the item is gone")

print("%d failures" % len(failures), flush=True)
sys.exit(1 if failures else 0)
