// What the page does with the replies and failures that it has no use for.
export const ignore = () => {};
