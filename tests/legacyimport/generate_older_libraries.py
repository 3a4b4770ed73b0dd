#!/usr/bin/env python3
"""Writes older libraries for the import tests with plistlib alone: keyed archives (plistlib.UID for
references) and packages of property lists, from the key tables of the older object model.

usage: generate_older_libraries.py ROOT

ROOT receives, beside the shared "Feeds" folder, "media", "site" and an "outside" file:
  package.nvlibrary      the full package library
  archive-300.nvlib      the same library as a keyed archive, version 3.0
  archive-250.nvlib      the same at version 2.5 (2.x clean-ups apply)
  archive-0.nvlib        no libraryVersion key (too old)
  archive-150.nvlib      version 1.5 (too old)
  missing-keys.nvlib     objects with every optional key left out
  missing-keys.nvlibrary the same as a package
  hostile-*.nvlib        archives that must fail cleanly
"""

import os
import plistlib
import sys
from plistlib import UID


class Obj:
    """An object of an older class, archived with its values by key."""

    def __init__(self, classname, values=None, superclasses=('NSObject',)):
        self.classname = classname
        self.values = dict(values or {})
        self.superclasses = list(superclasses)


class URL:
    def __init__(self, string):
        self.string = string


class Archiver:
    """The keyed archiver's form: $objects with "$null" first, $top root, classes shared by name."""

    def __init__(self):
        self.objects = ['$null']
        self.memo = {}
        self.classes = {}
        self.strings = {}

    def class_uid(self, names):
        key = tuple(names)
        if key not in self.classes:
            self.classes[key] = self.append({'$classname': names[0], '$classes': list(names)})
        return self.classes[key]

    def append(self, value):
        self.objects.append(value)
        return UID(len(self.objects) - 1)

    def encode(self, value):
        if value is None:
            return UID(0)
        if isinstance(value, str):
            if value not in self.strings:
                self.strings[value] = self.append(value)
            return self.strings[value]
        if isinstance(value, (bool, int, float, bytes)):
            return self.append(value)
        if id(value) in self.memo:
            return self.memo[id(value)]
        # The place is taken before the contents are encoded, so a value may refer back to it.
        placeholder = self.append(None)
        self.memo[id(value)] = placeholder
        if isinstance(value, dict):
            keys = [self.encode(k) for k in value.keys()]
            objects = [self.encode(v) for v in value.values()]
            body = {'NS.keys': keys, 'NS.objects': objects, '$class': self.class_uid(['NSDictionary', 'NSObject'])}
        elif isinstance(value, list):
            body = {'NS.objects': [self.encode(v) for v in value], '$class': self.class_uid(['NSArray', 'NSObject'])}
        elif isinstance(value, URL):
            body = {'NS.base': UID(0), 'NS.relative': self.encode(value.string),
                    '$class': self.class_uid(['NSURL', 'NSObject'])}
        elif isinstance(value, Obj):
            body = {}
            for key, item in value.values.items():
                # Numbers and flags inline, everything else by reference.
                body[key] = item if isinstance(item, (bool, int, float)) else self.encode(item)
            body['$class'] = self.class_uid([value.classname] + value.superclasses)
        else:
            raise TypeError(type(value))
        self.objects[placeholder.data] = body
        return placeholder

    def archive(self, root):
        top = self.encode(root)
        return {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': top}, '$objects': self.objects}


def write_plist(path, value, fmt=plistlib.FMT_XML):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as file:
        plistlib.dump(value, file, fmt=fmt)


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as file:
        file.write(data)


def feed_xml(title, guids):
    items = ''.join(
        '<item><title>Item %s</title><guid isPermaLink="false">%s</guid><enclosure url="http://example.com/%s.mp3" '
        'length="10" type="audio/mpeg"/><itunes:author>A</itunes:author></item>' % (g, g, g) for g in guids)
    return ('<?xml version="1.0"?>\n<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd">'
            '<channel><title>%s</title><link>https://example.com/</link><description>d</description>%s'
            '</channel></rss>\n' % (title, items)).encode()


def purl(string):
    return '$NVURL$ = ' + string


class Library:
    """The one older library of the tests, in neutral form: both writers read it."""

    def __init__(self, root):
        self.root = root
        p = lambda *parts: os.path.join(root, *parts)
        self.servers = [
            ('s0', 0, 'NVFTPServer', {'address': 'ftp.example.com', 'port': 2121, 'useEPSV': True,
                                      'usePassiveMode': True, 'path': '/www'}),
            ('s1', 1, 'NVFTPServer', {'address': 'sftp.example.com', 'privateKeyFile': '/keys/id_ed25519',
                                      'keysPassphrase': 'older-passphrase', 'saveKeysPassphrase': True,
                                      'usePasswordlessSSH': True}),
            ('s2', 2, 'NVFTPServer', {'address': 'ftps.example.com', 'verifyPeerCertificate': True}),
            ('s3', 3, 'NVMobileMeServer', {}),
            ('s4', 4, 'NVFileServer', {'path': p('site')}),
            ('s5', 5, 'NVAmazonS3Server', {'bucket': 'bucket-one', 'generateSecureURLs': True,
                                           'customURL': URL('https://cdn.example.com/')}),
            ('s6', 6, 'NVWebDAVServer', {'addressURL': URL('https://dav.example.com/feeds/')}),
        ]
        self.weblogs = [
            ('w1', {'weblogProtocol': 1, 'weblogSoftware': 4, 'name': 'Blog', 'blogID': '7', 'userName': 'writer',
                    'endpointURL': URL('https://blog.example.com/xmlrpc.php'),
                    'siteURL': URL('https://blog.example.com/')}),
            ('w2', {'weblogProtocol': 3}),
        ]
        self.pings = [
            ('p1', {'name': 'One', 'url': URL('https://ping.example.com/one'), 'methodName': 'weblogUpdates.ping'}),
            ('p2', {'name': 'Two', 'url': URL('https://ping.example.com/two'),
                    'methodName': 'weblogUpdates.extendedPing'}),
        ]
        self.template = ('t1', {
            'name': 'Podcast',
            'iTunesViewSettings': {'iTunesAuthor': True, 'iTunesSubtitle': True},
            'itemDefaultValues': {'episodeType': 1, 'source': 'The Source'},
            'iTunesDefaultValues': {'explicitFlag': 2},
            'sparkleViewSettings': {'SparkleDSASignature': True, 'SparkleSignature': False},
        })
        outside = os.path.normpath(p('..', 'outside', 'ep2.mp3'))
        self.outside = outside
        # Feeds: identifier, title, folder path, attributes, item attributes, guids.
        self.feeds = {
            'f1': ('First', '', {
                'filename': 'first.xml', 'name': None, 'server': 's0', 'serverPath': 'podcast',
                'serverFilename': 'feed.xml', 'imagesServer': 's5', 'imagesPath': 'images', 'enclosuresServer': 's0',
                'enclosuresPath': 'media', 'weblog': 'w1', 'pingServices': ['p2', 'missing', 'p1'],
                'itemTemplate': 't1', 'editorTextFormat': 0, 'limitNumberOfItems': True, 'maxNumberOfItems': 7,
                'publishFutureItemsAction': 2, 'enablePodTrac': True, 'showPublishConfirmation': True,
                'postPublishingScriptURL': URL('file:///scripts/after.sh'),
                'sparkleSettings': {'frameworkVersion': 3, 'automaticallyGenerateEdDSASignatures': True,
                                    'privateDSAKeyFilePath': '/keys/dsa_priv.pem'}},
                [{'itemGUID': 'g1', 'enclosureUpload': {'uploadNextTime': True,
                                                        'lastKnownFilename': p('media', 'ep1.mp3'), 'server': 's0'}},
                 {'itemGUID': 'g2', 'enclosureUpload': {'uploadNextTime': True, 'lastKnownFilename': outside}},
                 {'itemGUID': 'g3', 'enclosureUpload': {'uploadNextTime': False,
                                                        'lastKnownFilename': '/nowhere/never.mp3'}}],
                ['g1', 'g2', 'g3']),
            'f2': ('Second', 'A', {'filename': 'second.xml', 'server': 's1', 'name': 'Second Named'}, [], ['a']),
            'f3': ('Third', '', {'filename': 'third.xml', 'server': 's4', 'serverPath': 'feeds',
                                 'imagesServer': 's4', 'imagesPath': 'img/big', 'enclosuresServer': 's6'}, [], ['b']),
            'f4': ('Fourth', 'A/B', {'filename': 'fourth.xml', 'server': 's2', 'enclosuresServer': 's4',
                                     'enclosuresPath': 'e/f'}, [], ['c']),
        }
        # The folder tree: A (expanded) holding B (holding f4) and f2; then f1, a smart folder, f3.
        self.tree = [('folder', 'A', True, [('folder', 'B', False, [('feed', 'f4')]), ('feed', 'f2')]),
                     ('feed', 'f1'), ('smart', 'x'), ('feed', 'f3')]

    def write_shared_files(self):
        p = lambda *parts: os.path.join(self.root, *parts)
        os.makedirs(p('site'), exist_ok=True)
        write_file(p('media', 'ep1.mp3'), b'1')
        write_file(self.outside, b'2')
        for title, folder, attributes, _, guids in self.feeds.values():
            write_file(p('Feeds', *([folder] if folder else []), attributes['filename']), feed_xml(title, guids))

    # MARK: package form

    def package_value(self, value):
        if value is None:
            return '$NVNULL$'
        if isinstance(value, URL):
            return purl(value.string)
        if isinstance(value, dict):
            return {k: self.package_value(v) for k, v in value.items()}
        if isinstance(value, list):
            return [self.package_value(v) for v in value]
        return value

    def write_package(self, path, missing_keys=False):
        servers = []
        for identifier, protocol, _, values in self.servers:
            entry = {'libraryObjectIdentifier': identifier, 'protocol': protocol}
            if not missing_keys:
                entry.update({'userName': 'user-' + identifier, 'savePassword': True,
                              'webAddress': URL('https://www.example.com/%s/' % identifier),
                              'inverse.feeds.feedAttributes.server': ['f1']})
                entry.update(values)
            servers.append(self.package_value(entry))
        servers.append({'libraryObjectIdentifier': 's7', 'protocol': 7})
        weblogs = [self.package_value(dict({'libraryObjectIdentifier': i}, **({} if missing_keys else v)))
                   for i, v in self.weblogs]
        pings = [self.package_value(dict({'libraryObjectIdentifier': i}, **({} if missing_keys else v)))
                 for i, v in self.pings]
        identifier, values = self.template
        templates = [self.package_value(dict({'libraryObjectIdentifier': identifier, 'inverse.feeds': ['f1']},
                                             **({} if missing_keys else values)))]
        for feed_id, (title, folder, attributes, items, _) in self.feeds.items():
            data = os.path.join(path, 'Feed Data', feed_id + '.nvfeed')
            written = {'filename': attributes['filename']} if missing_keys else attributes
            write_plist(os.path.join(data, 'Feed Attributes'), self.package_value(written))
            for index, item in enumerate([] if missing_keys else items):
                write_plist(os.path.join(data, 'Item Attributes', 'item-%d' % index), self.package_value(item))

        def entries(tree):
            result = []
            for node in tree:
                if node[0] == 'folder':
                    entry = {'folderItemType': 'NVFolder', 'name': node[1], 'items': entries(node[3])}
                    if node[2]:
                        entry['isExpanded'] = True
                    result.append(entry)
                elif node[0] == 'smart':
                    result.append({'folderItemType': 'NVSmartFolder', 'name': node[1]})
                else:
                    entry = {'folderItemType': 'NVFeed', 'libraryObjectIdentifier': node[1]}
                    if not missing_keys:
                        entry['title'] = self.feeds[node[1]][0]
                    result.append(entry)
            return result

        write_plist(os.path.join(path, 'Library.nvlibdata'),
                    {'libraryObjectIdentifier': 'lib', 'servers': servers, 'weblogs': weblogs,
                     'pingServices': pings, 'templates': templates,
                     'rootFolder': {'name': 'Root', 'items': entries(self.tree)}}, fmt=plistlib.FMT_BINARY)

    # MARK: archive form

    def write_archive(self, path, version, missing_keys=False):
        servers = {}
        for identifier, protocol, classname, values in self.servers:
            entry = {'libraryObjectIdentifier': identifier, 'protocol': protocol}
            if not missing_keys:
                entry.update({'userName': 'user-' + identifier, 'savePassword': True,
                              'webAddress': URL('https://www.example.com/%s/' % identifier)})
                entry.update(values)
            # The archive form never held the passphrase.
            entry.pop('keysPassphrase', None)
            superclasses = ['NVServer', 'NVLibraryObject', 'NSObject']
            servers[identifier] = Obj(classname, entry, superclasses)
        weblogs = {i: Obj('NVWeblog', dict({'libraryObjectIdentifier': i}, **({} if missing_keys else v)))
                   for i, v in self.weblogs}
        pings = {i: Obj('NVPingService', dict({'libraryObjectIdentifier': i}, **({} if missing_keys else v)))
                 for i, v in self.pings}
        identifier, values = self.template
        template = Obj('NVTemplate', dict({'libraryObjectIdentifier': identifier}, **({} if missing_keys else values)))
        if version is not None and version < 300 and not missing_keys:
            weblogs['w1'].values['weblogSoftware'] = 2

        def upload(values):
            values = dict(values)
            if 'server' in values:
                values['server'] = servers[values['server']]
            return Obj('NVEnclosureUpload', values, ['NVFileUpload', 'NVLibraryObject', 'NSObject'])

        def attributes_object(feed_id):
            _, _, attributes, items, _ = self.feeds[feed_id]
            if missing_keys:
                return Obj('NVFeedAttributes', {'filename': attributes['filename']})
            values = {}
            for key, value in attributes.items():
                if key in ('server', 'imagesServer', 'enclosuresServer'):
                    values[key] = servers[value]
                elif key == 'weblog':
                    values[key] = weblogs[value]
                elif key == 'pingServices':
                    values[key] = [pings[i] for i in value if i in pings]
                elif key == 'itemTemplate':
                    values[key] = template
                elif key == 'sparkleSettings':
                    values[key] = Obj('NVSparkleSettings', value)
                elif value is not None:
                    values[key] = value
            values['itemAttributes'] = [
                Obj('NVFeedItemAttributes', dict(item, enclosureUpload=upload(item['enclosureUpload'])))
                for item in items]
            result = Obj('NVFeedAttributes', values)
            if attributes.get('itemTemplate'):
                # The template points back into the attributes that hold it.
                template.values['feedAttributes'] = result
            return result

        def objects(tree):
            result = []
            for node in tree:
                if node[0] == 'folder':
                    values = {'name': node[1], 'items': objects(node[3])}
                    if node[2] and not missing_keys:
                        values['isExpanded'] = True
                    result.append(Obj('NVFolder', values, ['NVFolderItem', 'NVLibraryObject', 'NSObject']))
                elif node[0] == 'feed':
                    values = {'libraryObjectIdentifier': node[1], 'feedAttributes': attributes_object(node[1])}
                    if not missing_keys:
                        values['title'] = self.feeds[node[1]][0]
                    result.append(Obj('NVFeed', values, ['NVFolderItem', 'NVLibraryObject', 'NSObject']))
            return result

        library = {'rootFolder': Obj('NVFolder', {'name': 'Root', 'items': objects(self.tree)}),
                   'servers': list(servers.values()), 'weblogs': list(weblogs.values()),
                   'pingServices': list(pings.values()), 'templates': [template]}
        if version is not None:
            library['libraryVersion'] = version
        archive = Archiver().archive(Obj('NVLibrary', library))
        write_plist(path, archive, fmt=plistlib.FMT_BINARY)


def write_hostile(root):
    def archive(objects, root_uid=UID(1)):
        return {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': root_uid}, '$objects': objects}

    def cls(name, *supers):
        return {'$classname': name, '$classes': [name] + list(supers) + ['NSObject']}

    def library(root_folder_uid, *more):
        return [{'$class': UID(2), 'libraryVersion': 300, 'rootFolder': root_folder_uid}, cls('NVLibrary')] + list(more)

    cases = {
        # The root folder's items array holds itself.
        'array-cycle': archive(['$null'] + library(UID(3), {'$class': UID(4), 'name': UID(5), 'items': UID(6)},
                                                   cls('NVFolder'), 'Root',
                                                   {'$class': UID(7), 'NS.objects': [UID(6)]}, cls('NSArray'))),
        # A feed's attributes name a folder of the tree as their server.
        'wrong-type': archive(['$null'] + library(UID(3), {'$class': UID(4), 'items': UID(5)}, cls('NVFolder'),
                                                  {'$class': UID(6), 'NS.objects': [UID(7)]}, cls('NSArray'),
                                                  {'$class': UID(8), 'title': 42, 'feedAttributes': UID(9)},
                                                  cls('NVFeed'), {'$class': UID(10), 'filename': UID(11), 'name': 7},
                                                  cls('NVFeedAttributes'), 12)),
        'class-not-allowed': archive(['$null'] + library(UID(3), {'$class': UID(4)}, cls('NSTask'))),
        'reference-out-of-range': archive(['$null'] + library(UID(99))),
    }
    # Folders nested far deeper than any library.
    deep = ['$null', {'$class': UID(2), 'libraryVersion': 300, 'rootFolder': UID(4)}, cls('NVLibrary'),
            cls('NVFolder')]
    for level in range(600):
        here = len(deep)
        deep.append({'$class': UID(3), 'items': UID(here + 1)})
        deep.append({'$class': UID(here + 2), 'NS.objects': [UID(here + 3)]} if level < 599 else
                    {'$class': UID(here + 2), 'NS.objects': []})
        deep.append(cls('NSArray'))
    cases['deep-nesting'] = archive(deep)
    for name, value in cases.items():
        write_plist(os.path.join(root, 'hostile-%s.nvlib' % name), value, fmt=plistlib.FMT_BINARY)
    # A package whose names lead out of the library.
    package = os.path.join(root, 'hostile-escape.nvlibrary')
    write_file(os.path.join(root, 'secret.xml'), feed_xml('Secret', ['s']))
    write_plist(os.path.join(package, 'Feed Data', 'bad.nvfeed', 'Feed Attributes'), {'filename': '../secret.xml'})
    write_plist(os.path.join(package, 'Library.nvlibdata'), {'rootFolder': {'items': [
        {'folderItemType': 'NVFeed', 'libraryObjectIdentifier': 'bad', 'title': 'Bad'},
        {'folderItemType': 'NVFeed', 'libraryObjectIdentifier': '../../etc', 'title': 'Escape'},
        {'folderItemType': 'NVFolder', 'name': '..', 'items': [
            {'folderItemType': 'NVFeed', 'libraryObjectIdentifier': 'bad', 'title': 'Up'}]}]}})


def main():
    root = os.path.abspath(sys.argv[1])
    library = Library(root)
    library.write_shared_files()
    library.write_package(os.path.join(root, 'package.nvlibrary'))
    library.write_package(os.path.join(root, 'missing-keys.nvlibrary'), missing_keys=True)
    for version in (300, 250, 150):
        library.write_archive(os.path.join(root, 'archive-%d.nvlib' % version), version)
    library.write_archive(os.path.join(root, 'archive-0.nvlib'), None)
    library.write_archive(os.path.join(root, 'missing-keys.nvlib'), 300, missing_keys=True)
    write_hostile(root)


if __name__ == '__main__':
    main()
