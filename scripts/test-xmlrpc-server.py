#!/usr/bin/env python3
"""The loopback weblog of the integration tests: Python's own XML-RPC server with the MetaWeblog,
Blogger and WordPress calls a weblog client makes, posts kept in memory. Standard library only.

  test-xmlrpc-server.py PORT      (PORT 0: any free port, printed on the first line)

Login: user "editor", password "secret"; any other gives fault 403. Paths:
  /RPC2, /xmlrpc.php, /        the XML-RPC endpoint
  /redirect-host               307 to the endpoint under the name "localhost" (another host)
  /redirect-same               307 to /RPC2 on this host
  /html                        200 with an HTML page (no XML-RPC answer)
  /notfound                    404 with an HTML page
  /fault500                    500 with an XML-RPC fault (code 500)
Dates are kept as the client wrote them (Python's own date type refuses the trailing "Z" of
"20240305T14:07:09Z"). Test calls: test.reset() empties the weblog; test.calls() lists every call made since then as
{"method", "params"} with the parameters as received.
"""

import sys
import xmlrpc.client
import xmlrpc.server

USER, PASSWORD = "editor", "secret"
SITE = "http://blog.example.org"


class Weblog:
    def __init__(self):
        self.reset()

    def reset(self):
        self.posts = {}
        self.next_id = 1
        self.calls = []
        self.categories = ["News", "Podcasts"]
        self.tags = ["alpha", "beta"]
        return True


blog = Weblog()


def login(user, password):
    if user != USER or password != PASSWORD:
        raise xmlrpc.client.Fault(403, "Incorrect username or password.")


def post_with_id(post_id):
    post = blog.posts.get(str(post_id))
    if post is None:
        raise xmlrpc.client.Fault(404, "Invalid post ID.")
    return post


def store_post(post_id, title, content, date, categories, tags, enclosure):
    blog.posts[post_id] = {
        "id": post_id, "title": title, "content": content,
        "date": date or xmlrpc.client.DateTime("20240305T14:07:09"),
        "categories": list(categories), "tags": list(tags), "enclosure": enclosure or {},
    }


def metaweblog_struct(post):
    result = {
        "postid": post["id"], "title": post["title"], "description": post["content"],
        "link": "%s/posts/%s" % (SITE, post["id"]), "permaLink": "%s/posts/%s" % (SITE, post["id"]),
        "dateCreated": post["date"], "categories": post["categories"],
        "mt_keywords": ", ".join(post["tags"]), "enclosure": post["enclosure"],
    }
    return result


def wordpress_struct(post):
    terms = [{"name": name, "taxonomy": "category"} for name in post["categories"]]
    terms += [{"name": name, "taxonomy": "post_tag"} for name in post["tags"]]
    return {
        "post_id": post["id"], "post_title": post["title"], "post_content": post["content"],
        "link": "%s/?p=%s" % (SITE, post["id"]), "guid": "%s/?p=%s" % (SITE, post["id"]),
        "post_date_gmt": post["date"], "terms": terms, "enclosure": post["enclosure"],
    }


def new_id():
    post_id = str(blog.next_id)
    blog.next_id += 1
    return post_id


def recorded(name):
    def wrap(function):
        def call(*params):
            blog.calls.append({"method": name, "params": list(params)})
            return function(*params)
        return call
    return wrap


@recorded("metaWeblog.getCategories")
def mw_get_categories(blog_id, user, password):
    login(user, password)
    return [{"categoryName": name, "categoryId": str(i)} for i, name in enumerate(blog.categories, 1)]


@recorded("wp.getTags")
def wp_get_tags(blog_id, user, password):
    login(user, password)
    return [{"name": name, "tag_id": i} for i, name in enumerate(blog.tags, 1)]


@recorded("metaWeblog.getRecentPosts")
def mw_get_recent_posts(blog_id, user, password, count):
    login(user, password)
    posts = sorted(blog.posts.values(), key=lambda post: int(post["id"]), reverse=True)
    return [metaweblog_struct(post) for post in posts[:count]]


@recorded("metaWeblog.getPost")
def mw_get_post(post_id, user, password):
    login(user, password)
    return metaweblog_struct(post_with_id(post_id))


def keywords(struct):
    return [tag.strip() for tag in struct.get("mt_keywords", "").split(",") if tag.strip()]


@recorded("metaWeblog.newPost")
def mw_new_post(blog_id, user, password, struct, publish):
    login(user, password)
    post_id = new_id()
    store_post(post_id, struct.get("title", ""), struct.get("description", ""), struct.get("dateCreated"),
               struct.get("categories", []), keywords(struct), struct.get("enclosure"))
    return post_id


@recorded("metaWeblog.editPost")
def mw_edit_post(post_id, user, password, struct, publish):
    login(user, password)
    old = post_with_id(post_id)
    store_post(str(post_id), struct.get("title", ""), struct.get("description", ""), old["date"],
               struct.get("categories", []), keywords(struct), struct.get("enclosure"))
    return True


@recorded("blogger.deletePost")
def blogger_delete_post(app_key, post_id, user, password, publish):
    login(user, password)
    post_with_id(post_id)
    del blog.posts[str(post_id)]
    return True


@recorded("wp.getTerms")
def wp_get_terms(blog_id, user, password, taxonomy):
    login(user, password)
    names = blog.categories if taxonomy == "category" else blog.tags if taxonomy == "post_tag" else None
    if names is None:
        raise xmlrpc.client.Fault(403, "Invalid taxonomy.")
    return [{"term_id": str(i), "name": name, "taxonomy": taxonomy} for i, name in enumerate(names, 1)]


@recorded("wp.getPosts")
def wp_get_posts(blog_id, user, password, filter):
    login(user, password)
    posts = sorted(blog.posts.values(), key=lambda post: int(post["id"]), reverse=True)
    return [wordpress_struct(post) for post in posts[:filter.get("number", 10)]]


@recorded("wp.getPost")
def wp_get_post(blog_id, user, password, post_id):
    login(user, password)
    return wordpress_struct(post_with_id(post_id))


def terms(content):
    names = content.get("terms_names", {})
    return names.get("category", []), names.get("post_tag", [])


@recorded("wp.newPost")
def wp_new_post(blog_id, user, password, content):
    login(user, password)
    post_id = new_id()
    categories, tags = terms(content)
    store_post(post_id, content.get("post_title", ""), content.get("post_content", ""),
               content.get("post_date_gmt"), categories, tags, content.get("enclosure"))
    return post_id


@recorded("wp.editPost")
def wp_edit_post(blog_id, user, password, post_id, content):
    login(user, password)
    old = post_with_id(post_id)
    categories, tags = terms(content)
    store_post(str(post_id), content.get("post_title", ""), content.get("post_content", ""),
               content.get("post_date_gmt") or old["date"], categories, tags, content.get("enclosure"))
    return True


@recorded("wp.deletePost")
def wp_delete_post(blog_id, user, password, post_id):
    login(user, password)
    post_with_id(post_id)
    del blog.posts[str(post_id)]
    return True


@recorded("weblogUpdates.ping")
def ping(name, url):
    return {"flerror": False, "message": "Thanks for the ping."}


def test_calls():
    return blog.calls


class Handler(xmlrpc.server.SimpleXMLRPCRequestHandler):
    rpc_paths = ("/RPC2", "/xmlrpc.php", "/")

    def log_message(self, format, *args):  # quiet: the tests print what matters
        pass

    def answer(self, code, body, content_type="text/html", location=None):
        data = body.encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        if location:
            self.send_header("Location", location)
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        port = self.server.server_address[1]
        if self.path in self.rpc_paths:
            return super().do_POST()
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        if self.path == "/redirect-host":
            return self.answer(307, "moved", location="http://localhost:%d/RPC2" % port)
        if self.path == "/redirect-same":
            return self.answer(307, "moved", location="/RPC2")
        if self.path == "/html":
            return self.answer(200, "<html><body>Welcome</body></html>")
        if self.path == "/notfound":
            return self.answer(404, "<html><body>Not here</body></html>")
        if self.path == "/fault500":
            fault = xmlrpc.client.dumps(xmlrpc.client.Fault(500, "Database is down."), methodresponse=True)
            return self.answer(500, fault, "text/xml")
        return self.answer(404, "no such path")


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    server = xmlrpc.server.SimpleXMLRPCServer(("127.0.0.1", port), Handler, allow_none=True,
                                              use_builtin_types=False, logRequests=False)
    for name, function in [
        ("metaWeblog.getCategories", mw_get_categories), ("wp.getTags", wp_get_tags),
        ("metaWeblog.getRecentPosts", mw_get_recent_posts), ("metaWeblog.getPost", mw_get_post),
        ("metaWeblog.newPost", mw_new_post), ("metaWeblog.editPost", mw_edit_post),
        ("blogger.deletePost", blogger_delete_post), ("wp.getTerms", wp_get_terms),
        ("wp.getPosts", wp_get_posts), ("wp.getPost", wp_get_post), ("wp.newPost", wp_new_post),
        ("wp.editPost", wp_edit_post), ("wp.deletePost", wp_delete_post),
        ("weblogUpdates.ping", ping), ("test.reset", blog.reset), ("test.calls", test_calls),
    ]:
        server.register_function(function, name)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
