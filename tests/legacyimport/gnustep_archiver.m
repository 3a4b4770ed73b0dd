/* Writes an older library as a keyed archive with GNUstep's NSKeyedArchiver: an independent
   producer of the archive format for the import tests. Old-style Objective-C for GCC.

   usage: gnustep_archiver OUTPUT ROOT   (ROOT is where the library's own files lie) */

#import <Foundation/Foundation.h>

/* An older object: its values by key, archived under its class name. */
@interface NVValues : NSObject
{
    NSMutableDictionary *values;
}
- (void)setValue:(id)value forKey:(NSString *)key;
@end

@implementation NVValues
- (id)init
{
    if ((self = [super init]) != nil) {
        values = [[NSMutableDictionary alloc] init];
    }
    return self;
}
- (void)dealloc
{
    [values release];
    [super dealloc];
}
- (void)setValue:(id)value forKey:(NSString *)key
{
    [values setObject:value forKey:key];
}
- (void)encodeWithCoder:(NSCoder *)coder
{
    NSEnumerator *keys = [values keyEnumerator];
    NSString *key;
    while ((key = [keys nextObject]) != nil) {
        id value = [values objectForKey:key];
        if ([value isKindOfClass:[NSNumber class]]) {
            const char *type = [value objCType];
            if (strcmp(type, @encode(BOOL)) == 0 || strcmp(type, "c") == 0) {
                [coder encodeBool:[value boolValue] forKey:key];
            } else {
                [coder encodeInt64:[value longLongValue] forKey:key];
            }
        } else {
            [coder encodeObject:value forKey:key];
        }
    }
}
@end

@interface NVLibrary : NVValues
@end
@implementation NVLibrary
@end
@interface NVFolderItem : NVValues
@end
@implementation NVFolderItem
@end
@interface NVFolder : NVFolderItem
@end
@implementation NVFolder
@end
@interface NVFeed : NVFolderItem
@end
@implementation NVFeed
@end
@interface NVFeedAttributes : NVValues
@end
@implementation NVFeedAttributes
@end
@interface NVFeedItemAttributes : NVValues
@end
@implementation NVFeedItemAttributes
@end
@interface NVFileUpload : NVValues
@end
@implementation NVFileUpload
@end
@interface NVEnclosureUpload : NVFileUpload
@end
@implementation NVEnclosureUpload
@end
@interface NVServer : NVValues
@end
@implementation NVServer
@end
@interface NVFTPServer : NVServer
@end
@implementation NVFTPServer
@end
@interface NVPingService : NVValues
@end
@implementation NVPingService
@end
@interface NVTemplate : NVValues
@end
@implementation NVTemplate
@end

static NSNumber *integer(long long value)
{
    return [NSNumber numberWithLongLong:value];
}

static NSNumber *flag(BOOL value)
{
    return [NSNumber numberWithBool:value];
}

static NSURL *url(NSString *string)
{
    return [NSURL URLWithString:string];
}

int main(int argc, const char **argv)
{
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    if (argc != 3) {
        fprintf(stderr, "usage: %s OUTPUT ROOT\n", argv[0]);
        return 2;
    }
    NSString *output = [NSString stringWithUTF8String:argv[1]];
    NSString *root = [NSString stringWithUTF8String:argv[2]];

    NVFTPServer *ftp = [[[NVFTPServer alloc] init] autorelease];
    [ftp setValue:@"s0" forKey:@"libraryObjectIdentifier"];
    [ftp setValue:integer(0) forKey:@"protocol"];
    [ftp setValue:@"ftp.example.com" forKey:@"address"];
    [ftp setValue:integer(2121) forKey:@"port"];
    [ftp setValue:flag(YES) forKey:@"usePassiveMode"];
    [ftp setValue:@"user-s0" forKey:@"userName"];
    [ftp setValue:@"/www" forKey:@"path"];
    [ftp setValue:url(@"https://www.example.com/s0/") forKey:@"webAddress"];

    NVPingService *ping = [[[NVPingService alloc] init] autorelease];
    [ping setValue:@"Two" forKey:@"name"];
    [ping setValue:url(@"https://ping.example.com/two") forKey:@"url"];
    [ping setValue:@"weblogUpdates.extendedPing" forKey:@"methodName"];

    NVTemplate *template = [[[NVTemplate alloc] init] autorelease];
    [template setValue:@"Podcast" forKey:@"name"];
    [template setValue:[NSDictionary dictionaryWithObjectsAndKeys:integer(1), @"episodeType", @"The Source",
                                                                  @"source", nil]
                forKey:@"itemDefaultValues"];
    [template setValue:[NSDictionary dictionaryWithObjectsAndKeys:flag(YES), @"iTunesAuthor", nil]
                forKey:@"iTunesViewSettings"];

    NVEnclosureUpload *upload = [[[NVEnclosureUpload alloc] init] autorelease];
    [upload setValue:flag(YES) forKey:@"uploadNextTime"];
    [upload setValue:[root stringByAppendingPathComponent:@"media/ep1.mp3"] forKey:@"lastKnownFilename"];
    [upload setValue:[NSData dataWithBytes:"alias" length:5] forKey:@"aliasData"];
    [upload setValue:ftp forKey:@"server"];
    NVFeedItemAttributes *item = [[[NVFeedItemAttributes alloc] init] autorelease];
    [item setValue:@"g1" forKey:@"itemGUID"];
    [item setValue:upload forKey:@"enclosureUpload"];
    [item setValue:@"*Markdown*" forKey:@"originalMarkdownText"];

    NVFeedAttributes *attributes = [[[NVFeedAttributes alloc] init] autorelease];
    [attributes setValue:@"first.xml" forKey:@"filename"];
    [attributes setValue:ftp forKey:@"server"];
    [attributes setValue:@"podcast" forKey:@"serverPath"];
    [attributes setValue:@"feed.xml" forKey:@"serverFilename"];
    [attributes setValue:flag(YES) forKey:@"limitNumberOfItems"];
    [attributes setValue:integer(7) forKey:@"maxNumberOfItems"];
    [attributes setValue:integer(2) forKey:@"publishFutureItemsAction"];
    [attributes setValue:[NSArray arrayWithObject:ping] forKey:@"pingServices"];
    [attributes setValue:[NSArray arrayWithObject:item] forKey:@"itemAttributes"];
    [attributes setValue:[NSDictionary dictionaryWithObjectsAndKeys:flag(YES), @"showGUID", nil]
                  forKey:@"otherViewSettings"];
    [attributes setValue:url(@"file:///scripts/after.sh") forKey:@"postPublishingScriptURL"];
    [attributes setValue:template forKey:@"itemTemplate"];
    /* The template points back into the attributes that hold it. */
    [template setValue:attributes forKey:@"feedAttributes"];

    NVFeed *feed = [[[NVFeed alloc] init] autorelease];
    [feed setValue:@"f1" forKey:@"libraryObjectIdentifier"];
    [feed setValue:@"First" forKey:@"title"];
    [feed setValue:attributes forKey:@"feedAttributes"];

    NVFeedAttributes *secondAttributes = [[[NVFeedAttributes alloc] init] autorelease];
    [secondAttributes setValue:@"second.xml" forKey:@"filename"];
    [secondAttributes setValue:@"Second Named" forKey:@"name"];
    NVFeed *second = [[[NVFeed alloc] init] autorelease];
    [second setValue:@"f2" forKey:@"libraryObjectIdentifier"];
    [second setValue:@"Second" forKey:@"title"];
    [second setValue:secondAttributes forKey:@"feedAttributes"];

    NVFolder *folder = [[[NVFolder alloc] init] autorelease];
    [folder setValue:@"A" forKey:@"name"];
    [folder setValue:flag(YES) forKey:@"isExpanded"];
    [folder setValue:[NSArray arrayWithObject:second] forKey:@"items"];
    NVFolder *rootFolder = [[[NVFolder alloc] init] autorelease];
    [rootFolder setValue:@"Root" forKey:@"name"];
    [rootFolder setValue:[NSArray arrayWithObjects:folder, feed, nil] forKey:@"items"];

    NVLibrary *library = [[[NVLibrary alloc] init] autorelease];
    [library setValue:integer(300) forKey:@"libraryVersion"];
    [library setValue:rootFolder forKey:@"rootFolder"];
    [library setValue:[NSArray arrayWithObject:ftp] forKey:@"servers"];
    [library setValue:[NSArray arrayWithObject:ping] forKey:@"pingServices"];
    [library setValue:[NSArray arrayWithObject:template] forKey:@"templates"];

    NSMutableData *data = [NSMutableData data];
    NSKeyedArchiver *archiver = [[NSKeyedArchiver alloc] initForWritingWithMutableData:data];
    [archiver setOutputFormat:NSPropertyListXMLFormat_v1_0];
    [archiver encodeObject:library forKey:@"root"];
    [archiver finishEncoding];
    [archiver release];
    BOOL written = [data writeToFile:output atomically:YES];
    [pool release];
    return written ? 0 : 1;
}
